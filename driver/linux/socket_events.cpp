/*
 * Turns the hooks' fixed-size ring records into SocketEvent values and keeps a bounded book of
 * what they report. ParseSocketEvent reads little-endian fields at offsets pinned by static
 * asserts and keeps only the fields of the record's kind. Apply routes creations into makers_,
 * connects into connecting_ (with connectingFlows_ as its reverse index by cookie), and releases
 * into a fixed table of released connects that still answer for kLinger. Age must run before
 * Apply, since releases are stamped with now_, and Forget wipes everything once events were lost.
 */
#include "driver/linux/socket_events.h"

#include <cstddef>
#include <cstring>

#include "driver/linux/bpf/socket_owner_record.h"

namespace pylo {
namespace {

// The offsets read below come from these structs, so any layout change in the record definitions
// fails the build instead of misreading records.
static_assert(sizeof(socket_event) == kSocketEventSize);
static_assert(offsetof(socket_event, cookie) == 0);
static_assert(offsetof(socket_event, kind) == 8);
static_assert(offsetof(socket_event, inode) == 12);
static_assert(offsetof(socket_event, uid) == 16);
static_assert(offsetof(socket_event, local_address) == 20);
static_assert(offsetof(socket_event, remote_address) == 24);
static_assert(offsetof(socket_event, local_port) == 28);
static_assert(offsetof(socket_event, remote_port) == 30);
static_assert(offsetof(socket_event, owner) == 32);
static_assert(offsetof(socket_owner_record, created) == 0);
static_assert(offsetof(socket_owner_record, started) == 8);
static_assert(offsetof(socket_owner_record, tgid) == 16);
static_assert(offsetof(socket_owner_record, comm) == 20);
static_assert(sizeof(socket_owner_record) == 40);

constexpr std::size_t kOwnerAt = offsetof(socket_event, owner);
constexpr std::size_t kCommandLength = sizeof(socket_owner_record::comm);

}  // namespace

std::optional<SocketEvent> ParseSocketEvent(ByteSpan record) {
  // Any other size, shorter or longer, is refused, which is what lets the lambdas below
  // dereference LoadLe unchecked.
  if (record.size() != kSocketEventSize) return std::nullopt;
  // The size is checked: every read below lies inside the record.
  const auto u16 = [&](std::size_t at) { return *LoadLe<std::uint16_t>(record, at); };
  const auto u32 = [&](std::size_t at) { return *LoadLe<std::uint32_t>(record, at); };
  const auto u64 = [&](std::size_t at) { return *LoadLe<std::uint64_t>(record, at); };

  SocketEvent event;
  event.cookie = u64(offsetof(socket_event, cookie));
  switch (u32(offsetof(socket_event, kind))) {
    case PYLO_SOCKET_CREATED: {
      event.kind = SocketEventKind::kCreated;
      event.maker.processId = u32(kOwnerAt + offsetof(socket_owner_record, tgid));
      event.maker.created = u64(kOwnerAt + offsetof(socket_owner_record, created));
      event.maker.started = u64(kOwnerAt + offsetof(socket_owner_record, started));
      const auto command =
          record.subspan(kOwnerAt + offsetof(socket_owner_record, comm), kCommandLength);
      // The command field need not end in a zero: the length stops at the first zero byte or at
      // kCommandLength, taking a full field whole.
      std::size_t length = 0;
      while (length < command.size() && command[length] != std::byte{0}) ++length;
      event.maker.command.assign(reinterpret_cast<const char*>(command.data()), length);
      return event;
    }
    case PYLO_SOCKET_CONNECTING: {
      event.kind = SocketEventKind::kConnecting;
      SocketFound& socket = event.connecting;
      socket.inode = u32(offsetof(socket_event, inode));
      socket.uid = u32(offsetof(socket_event, uid));
      socket.localAddress = u32(offsetof(socket_event, local_address));
      socket.remoteAddress = u32(offsetof(socket_event, remote_address));
      socket.localPort = u16(offsetof(socket_event, local_port));
      socket.remotePort = u16(offsetof(socket_event, remote_port));
      socket.cookie = event.cookie;
      // A connect names both ends and a socket; anything less is not one.
      if (socket.inode == 0 || socket.localPort == 0 || socket.remotePort == 0) return std::nullopt;
      return event;
    }
    case PYLO_SOCKET_RELEASED:
      event.kind = SocketEventKind::kReleased;
      return event;
    default:
      return std::nullopt;
  }
}

void SocketEventBook::Apply(const SocketEvent& event) {
  switch (event.kind) {
    case SocketEventKind::kCreated:
      // Clearing all at once keeps memory bounded; a maker missing here is then read from the
      // hook's map by SocketOwnerHook::Find.
      if (makers_.size() >= kMakerLimit) makers_.clear();  // the kernel's map still has them
      makers_[event.cookie] = event.maker;
      return;
    case SocketEventKind::kConnecting: {
      // A socket that connects again leaves its earlier flow.
      DropConnecting(event.cookie);
      // Both maps are cleared together so connectingFlows_ stays the exact reverse of connecting_.
      if (connecting_.size() >= kConnectingLimit) {
        connecting_.clear();
        connectingFlows_.clear();
      }
      SocketFound socket = event.connecting;
      socket.announced = true;
      // 6 is TCP's protocol number; only TCP connects arrive as kConnecting.
      const Flow flow{6, socket.localAddress, socket.localPort, socket.remoteAddress,
                      socket.remotePort};
      // A flow's latest connect is the one its SYN comes from.
      if (const auto earlier = connecting_.find(flow); earlier != connecting_.end())
        connectingFlows_.erase(earlier->second.cookie);
      // Dropping the earlier socket's reverse entry first means its later release finds no flow
      // and cannot remove this newer socket.
      connecting_[flow] = socket;
      connectingFlows_[event.cookie] = flow;
      return;
    }
    case SocketEventKind::kReleased:
      makers_.erase(event.cookie);
      // makers_ is erased by cookie whether or not the socket ever connected; Release returns
      // early for sockets that did not.
      Release(event.cookie);
      return;
  }
}

void SocketEventBook::Release(std::uint64_t cookie) {
  const auto flow = connectingFlows_.find(cookie);
  if (flow == connectingFlows_.end()) return;
  if (const auto socket = connecting_.find(flow->second); socket != connecting_.end()) {
    // Allocated once at the first release; each flow hashes to one of kReleasedPlaces slots, and a
    // later release hashing to the same slot overwrites it.
    if (released_.empty()) released_.resize(kReleasedPlaces);
    // Stamped with now_ from the last Age, not the clock, so the linger is measured from the drain
    // that saw the release.
    released_[PlaceOf(flow->second)] = {socket->second, now_};
  }
  DropConnecting(cookie);
}

void SocketEventBook::DropConnecting(std::uint64_t cookie) {
  const auto it = connectingFlows_.find(cookie);
  if (it == connectingFlows_.end()) return;
  connecting_.erase(it->second);
  connectingFlows_.erase(it);
}

void SocketEventBook::Forget() {
  makers_.clear();
  connecting_.clear();
  connectingFlows_.clear();
  released_.clear();
}

std::optional<SocketFound> SocketEventBook::Connecting(const Flow& flow) const {
  if (const auto it = connecting_.find(flow); it != connecting_.end()) return it->second;
  // A live connect wins over a released one for the same flow.
  if (released_.empty()) return std::nullopt;
  const Released& released = released_[PlaceOf(flow)];
  const SocketFound& socket = released.socket;
  const Flow its{6, socket.localAddress, socket.localPort, socket.remoteAddress, socket.remotePort};
  // The slot is shared by every flow hashing there, so its stored flow must equal the one asked.
  // With kLinger of one second, a release stamped at t answers at t+0.4s but not at t+1s.
  if (socket.cookie == 0 || its != flow || now_ - released.when >= kLinger) return std::nullopt;
  return socket;
}

std::optional<SocketMaker> SocketEventBook::Maker(std::uint64_t cookie) const {
  if (const auto it = makers_.find(cookie); it != makers_.end()) return it->second;
  return std::nullopt;
}

}  // namespace pylo
