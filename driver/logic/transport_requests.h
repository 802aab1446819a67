// Programs' network requests as the packets of their sockets show them: a connect on the
// outbound SYN, an accept on the inbound SYN to a listener, a UDP socket's open on its first
// datagram, sends and receives on data. Each is judged by the request verdict; "ask" holds
// the packet until the question is answered.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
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

struct SocketFound {
  std::uint32_t inode = 0;
  bool listening = false;
  std::uint32_t localAddress = 0;  // as the socket is bound; addresses and ports as in packets
  std::uint16_t localPort = 0;
  std::uint32_t remoteAddress = 0;
  std::uint16_t remotePort = 0;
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
  virtual ProcessIdentity OwnerOf(std::uint32_t inode) = 0;
  // Fails the socket at once, so its program sees a refused connect or open.
  virtual void Destroy(std::uint32_t inode) = 0;
  // Every socket that exists now, by inode; nothing when the layer cannot tell.
  virtual std::optional<std::map<std::uint32_t, LiveSocket>> LiveSockets() = 0;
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

  // Forgets the sockets the system no longer lists, and tracks the ones it lists that no packet
  // has shown yet (a listener nobody has called, a socket from before the daemon started).
  void Sweep();

  // Called by a question's answer.
  void Resolve(std::uint32_t inode, const Flow& flow, bool allow, bool destroyOnDeny);

 private:
  struct ParkKey {
    std::uint32_t inode = 0;
    Flow flow;  // empty for connects and opens, which are per socket
    auto operator<=>(const ParkKey&) const = default;
  };
  struct Request {
    std::uint32_t kind;
    std::uint32_t inode;
    Flow parkedFlow;     // what retransmits join on
    bool destroyOnDeny;  // connects and opens fail their socket
    bool lockedJudge;
  };

  std::optional<SocketFound> Socket(const Flow& flow);
  std::optional<ConnectionEntry> Entry(const SocketFound& socket, std::uint8_t protocol);
  PacketFate Judge(const Request& request, const ConnectionEntry& entry, std::uint32_t dataLength,
                   std::uint32_t packetId);
  PacketFate Ask(const Request& request, const ConnectionEntry& entry,
                 const RequestVerdict& verdict, std::uint32_t packetId);
  void CountBytes(std::uint32_t inode, std::uint32_t bytes, bool sent);

  DriverCore& core_;
  SocketLayer& sockets_;
  HeldPacketSink& sink_;

  std::mutex mutex_;
  std::map<Flow, std::uint32_t> flows_;  // flow -> socket, so sock_diag is asked once a flow
  std::set<std::uint32_t> opened_;       // sockets whose connect or open was allowed
  std::map<Flow, bool> accepted_;        // incoming connections decided, by flow
  std::map<ParkKey, std::vector<std::uint32_t>> held_;
};

}  // namespace pylo
