// Programs' network requests as the packets of their sockets show them: a connect on the
// outbound SYN, an accept on the inbound SYN to a listener, a UDP socket's open on its first
// datagram, sends and receives on data. Each is judged by the request verdict; "ask" holds
// the packet until the question is answered.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "driver/logic/byte_io.h"
#include "driver/logic/driver_core.h"
#include "driver/logic/ipv4_packet.h"
#include "driver/logic/process_identity.h"

namespace pylo {

// One direction-free description of a flow, from this machine's side.
struct Flow {
  std::uint8_t protocol = 0;  // 6 TCP, 17 UDP
  std::uint32_t localAddress = 0;
  std::uint16_t localPort = 0;
  std::uint32_t remoteAddress = 0;
  std::uint16_t remotePort = 0;
  auto operator<=>(const Flow&) const = default;
};

struct FlowHash {
  std::size_t operator()(const Flow& flow) const {
    const std::uint64_t ends = std::uint64_t{flow.localAddress} << 32 | flow.remoteAddress;
    const std::uint64_t ports =
        std::uint64_t{flow.localPort} << 24 | std::uint64_t{flow.remotePort} << 8 | flow.protocol;
    return std::hash<std::uint64_t>()(ends * 0x9E3779B97F4A7C15ull ^ ports);
  }
};

struct SocketFound {
  std::uint32_t inode = 0;
  bool listening = false;
  std::uint32_t localAddress = 0;  // as the socket is bound; addresses and ports as in packets
  std::uint16_t localPort = 0;
  std::uint32_t remoteAddress = 0;
  std::uint16_t remotePort = 0;
  // Names this socket for its whole life and is never given to another one; inode numbers can
  // come round again.
  std::uint64_t cookie = 0;
  std::uint32_t uid = 0;  // the user that made it
  // The socket layer was told of this socket as it connected and finds it again by its flow
  // without asking the system: not worth remembering here.
  bool announced = false;
};

struct LiveSocket {
  std::uint8_t protocol = 0;  // 6 TCP, 17 UDP
  SocketFound socket;
};

// What the request side asks of the socket layer.
class SocketLayer {
 public:
  virtual ~SocketLayer() = default;
  // The socket this machine's end of the flow belongs to: the connection, the listener a SYN
  // is for, or the UDP socket bound to the local end.
  virtual std::optional<SocketFound> FindSocket(const Flow& flow) = 0;
  // The process that made the socket (for an accepted connection: its listener's).
  virtual ProcessIdentity OwnerOf(std::uint8_t protocol, const SocketFound& socket) = 0;
  // Fails exactly that socket at once, so its program sees a refused connect or open; a
  // socket that has gone meanwhile is left alone, and so is any other on the same addresses.
  virtual void Destroy(std::uint8_t protocol, const SocketFound& socket) = 0;
  // Every socket that exists now, by inode; nothing when the layer cannot tell.
  virtual std::optional<std::map<std::uint32_t, LiveSocket>> LiveSockets() = 0;
  // Hands over the cookies of the sockets closed since the last call, without waiting. False
  // when closes may have gone unreported, so that nothing known of a socket can be trusted.
  virtual bool TakeClosedSockets(const std::function<void(std::uint64_t cookie)>& closed) = 0;
};

// Where held packets go when their question is answered.
class HeldPacketSink {
 public:
  virtual ~HeldPacketSink() = default;
  virtual void Release(std::uint32_t packetId, bool accept) = 0;
};

enum class PacketFate { kAccept, kDrop, kHold };

class TransportRequests {
 public:
  TransportRequests(DriverCore& core, SocketLayer& sockets, HeldPacketSink& sink);

  // `packet` holds at least the IP and transport headers; `length` is the whole packet's.
  PacketFate OnPacket(ByteSpan packet, std::uint32_t length, PacketDirection direction,
                      std::uint32_t packetId);

  // Called after each read from the queue, before what it read is judged. The socket closes
  // reported so far are applied before the first packet of the read that relies on a
  // remembered socket: a datagram's socket is then known to be the one that sent it, for every
  // close that came before the datagram was queued is known by then. Reads that need none (a
  // burst of SYNs and acknowledgements) apply them only now and then, for the listings.
  void BeforeBatch();

  // Forgets the sockets the system no longer lists, and tracks the ones it lists that no packet
  // has shown yet (a listener nobody has called, a socket from before the daemon started).
  void Sweep();

  // What a question is about, and what retransmits of its packet join: connects and opens
  // per socket (no flow), an accept per listener, caller and initial sequence number, a
  // datagram per socket and peer.
  struct ParkKey {
    std::uint64_t cookie = 0;
    Flow flow;
    std::uint32_t sequence = 0;
    auto operator<=>(const ParkKey&) const = default;
  };

  // Called by a question's answer.
  void Resolve(std::uint32_t kind, std::uint8_t protocol, const SocketFound& socket,
               const ParkKey& key, bool allow);

 private:
  // Whether the request is judged under the request lock: TCP data is not.
  enum class Lock { kRequestLock, kNone };
  struct Request {
    std::uint32_t kind;
    std::uint8_t protocol;
    const SocketFound& socket;
    ParkKey key;
    Lock lock;
  };
  // The socket an entry of the endpoint table stands for, and the sweep it was first seen in.
  struct Tracked {
    std::uint64_t cookie = 0;
    std::uint64_t epoch = 0;
  };

  // Asks the system which socket owns the flow now, and remembers the answer for the flow's
  // later packets.
  std::optional<SocketFound> FreshSocket(const Flow& flow);
  // The remembered answer while its socket lives, else a fresh one.
  std::optional<SocketFound> Socket(const Flow& flow);
  void ForgetClosedSockets();
  // The queue thread's way to it: once per read at most, when a packet needs it.
  void ApplyPendingCloses();
  std::optional<ConnectionEntry> Entry(const SocketFound& socket, std::uint8_t protocol);
  PacketFate Judge(const Request& request, const ConnectionEntry& entry, std::uint32_t dataLength,
                   std::uint32_t packetId);
  PacketFate Ask(const Request& request, const ConnectionEntry& entry,
                 const RequestVerdict& verdict, std::uint32_t packetId);
  void Decided(std::uint32_t kind, const ParkKey& key, bool allowed);
  void CountBytes(std::uint32_t inode, std::uint32_t bytes, bool sent);

  DriverCore& core_;
  SocketLayer& sockets_;
  HeldPacketSink& sink_;

  std::mutex mutex_;
  struct Remembered {
    SocketFound socket;
    std::uint64_t epoch = 0;
  };
  // flow -> socket, so sock_diag is asked once a flow. Thousands after a burst of connections
  // until the sweep: hashed, so that each SYN costs the same.
  std::unordered_map<Flow, Remembered, FlowHash> flows_;
  std::map<std::uint64_t, std::uint64_t> opened_;  // cookie -> epoch: connect or open allowed
  std::map<ParkKey, bool> accepted_;               // incoming connections decided
  std::map<ParkKey, std::vector<std::uint32_t>> held_;
  std::unordered_map<std::uint32_t, Tracked> tracked_;  // by inode, as the endpoint table
  std::unordered_map<std::uint64_t, std::uint32_t> trackedInodes_;  // tracked_ by cookie
  // Sockets reported closed since the last sweep: a remembered flow that names one of them is
  // looked up afresh, and the sweep forgets all such flows.
  std::unordered_set<std::uint64_t> closedCookies_;
  // Counts sweeps, so a sweep never forgets what was learnt after its listing was taken.
  std::uint64_t epoch_ = 0;
  // The queue thread's own: closes may have been reported since the read began, and when they
  // were last applied.
  bool closesPending_ = false;
  std::chrono::steady_clock::time_point closesApplied_{};
};

}  // namespace pylo
