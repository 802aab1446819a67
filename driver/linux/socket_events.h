// What the socket hooks tell the daemon through their ring: who made each socket, the
// addresses of each IPv4 TCP connect just before its SYN leaves, and each release. Read and
// kept here, so that a SYN's socket and owner are known without asking the kernel.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "driver/linux/socket_maker.h"
#include "driver/logic/byte_io.h"
#include "driver/logic/transport_requests.h"

namespace pylo {

enum class SocketEventKind : std::uint32_t { kCreated = 1, kConnecting = 2, kReleased = 3 };

struct SocketEvent {
  SocketEventKind kind = SocketEventKind::kCreated;
  std::uint64_t cookie = 0;
  SocketFound connecting;  // kConnecting: the socket as sock_diag would describe it
  SocketMaker maker;       // kCreated
};

inline constexpr std::size_t kSocketEventSize = 72;

// One record of the ring, refused unless it has exactly the record's size and a known kind.
std::optional<SocketEvent> ParseSocketEvent(ByteSpan record);

// What the events have told of the sockets that still live: their makers, and the flows their
// connects are on. Bounded: past its limits it forgets, and the caller asks the kernel instead.
class SocketEventBook {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a released connect still answers for its flow: data its program wrote before
  // closing may still be leaving, and is the socket's.
  static constexpr auto kLinger = std::chrono::seconds(1);

  // Events are applied as of the last `Age`.
  void Apply(const SocketEvent& event);
  void Age(Clock::time_point now) { now_ = now; }
  // Events went missing: a release among them would leave something untrue here.
  void Forget();

  // The socket that connected on this flow and has not been released since, or was released
  // less than `kLinger` ago (while a busy machine's later releases leave its place alone).
  std::optional<SocketFound> Connecting(const Flow& flow) const;
  std::optional<SocketMaker> Maker(std::uint64_t cookie) const;

  std::size_t MakerCount() const { return makers_.size(); }
  std::size_t ConnectingCount() const { return connecting_.size(); }

 private:
  static constexpr std::size_t kMakerLimit = 65536;
  static constexpr std::size_t kConnectingLimit = 16384;
  static constexpr std::size_t kReleasedPlaces = 1024;

  struct Released {
    SocketFound socket;
    Clock::time_point when;
  };

  void Release(std::uint64_t cookie);
  void DropConnecting(std::uint64_t cookie);
  std::size_t PlaceOf(const Flow& flow) const { return FlowHash()(flow) % kReleasedPlaces; }

  std::unordered_map<std::uint64_t, SocketMaker> makers_;
  std::unordered_map<Flow, SocketFound, FlowHash> connecting_;
  std::unordered_map<std::uint64_t, Flow> connectingFlows_;  // connecting_ by cookie
  // Released connects by flow, one in each place: keeping them costs no allocation. Made at the
  // first release.
  std::vector<Released> released_;
  Clock::time_point now_{};
};

}  // namespace pylo
