// What the socket hooks' ring hands over, as a run of records of any size (each prefixed here
// by one byte that picks its length, or lets time pass), read and kept the way the daemon
// does. The bytes are taken as untrusted. Promises checked besides staying inside the buffers:
//  - a record is read only at exactly the hooks' record size, and only with a known kind;
//  - a socket found by its flow is the last one told to connect on that very flow, and never
//    one released longer than the linger ago;
//  - a released socket has no maker any more;
//  - the book stays within its bounds.
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "driver/linux/socket_events.h"

namespace {

void Require(bool promise) {
  if (!promise) std::abort();
}

pylo::Flow FlowOf(const pylo::SocketFound& socket) {
  return {6, socket.localAddress, socket.localPort, socket.remoteAddress, socket.remotePort};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pylo::ByteSpan input(reinterpret_cast<const std::byte*>(data), size);
  using Clock = pylo::SocketEventBook::Clock;
  pylo::SocketEventBook book;
  Clock::time_point now{};
  book.Age(now);
  std::unordered_map<std::uint64_t, Clock::time_point> released;
  std::size_t at = 0;
  while (at < input.size()) {
    // Mostly whole records; now and then one a little short or long, or a pause.
    const auto pick = static_cast<std::uint8_t>(input[at++]);
    if (pick >= 0xE0 && pick < 0xF0) {
      now += std::chrono::milliseconds(100) * (pick - 0xE0);
      book.Age(now);
      continue;
    }
    std::size_t length = pylo::kSocketEventSize;
    if (pick >= 0xF0) length = pick - 0xF0 + pylo::kSocketEventSize - 8;
    if (length > input.size() - at) length = input.size() - at;
    const auto record = input.subspan(at, length);
    at += length;

    const auto event = pylo::ParseSocketEvent(record);
    Require(!event || record.size() == pylo::kSocketEventSize);
    if (!event) continue;
    book.Apply(*event);
    switch (event->kind) {
      case pylo::SocketEventKind::kReleased:
        released.emplace(event->cookie, now);
        Require(!book.Maker(event->cookie));
        break;
      case pylo::SocketEventKind::kCreated:
        released.erase(event->cookie);
        Require(book.Maker(event->cookie).has_value());
        break;
      case pylo::SocketEventKind::kConnecting: {
        released.erase(event->cookie);
        Require(event->connecting.inode != 0 && event->connecting.cookie == event->cookie);
        const pylo::Flow flow = FlowOf(event->connecting);
        const auto found = book.Connecting(flow);
        Require(found && found->cookie == event->cookie && FlowOf(*found) == flow &&
                found->announced);
        break;
      }
    }
    Require(book.MakerCount() <= 65'536 && book.ConnectingCount() <= 16'384);
  }
  // What is still found by flow belongs to sockets not released, or released within the linger.
  for (std::size_t probe = 0; probe + pylo::kSocketEventSize <= input.size();
       probe += pylo::kSocketEventSize) {
    const auto event = pylo::ParseSocketEvent(input.subspan(probe, pylo::kSocketEventSize));
    if (!event || event->kind != pylo::SocketEventKind::kConnecting) continue;
    if (const auto found = book.Connecting(FlowOf(event->connecting))) {
      const auto it = released.find(found->cookie);
      Require(it == released.end() || now - it->second < pylo::SocketEventBook::kLinger);
    }
  }
  return 0;
}
