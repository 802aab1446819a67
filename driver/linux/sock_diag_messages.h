// What the daemon says to sock_diag and reads from it, without the socket that carries it.
// IPv4 packets belong to AF_INET sockets and to AF_INET6 sockets that carry IPv4 (v4-mapped or
// unspecified addresses, IPV6_V6ONLY off); both are described with IPv4 addresses here, and
// keep their own family's form for the requests that must name them as the kernel does.
#pragma once

#include <linux/inet_diag.h>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "driver/logic/byte_io.h"

namespace pylo {

// An address as inet_diag_sockid holds it: four 32-bit words in network order.
using DiagAddress = std::array<std::uint32_t, 4>;

// The IPv4 address an AF_INET6 address carries: the last word of ::ffff:a.b.c.d, 0 for the
// unspecified address (a socket bound to [::] takes IPv4 to any address); nothing for a real
// IPv6 address, which IPv4 packets never reach.
std::optional<std::uint32_t> CarriedIpv4(const DiagAddress& address);

struct SocketState {
  std::uint32_t inode = 0;
  std::uint8_t protocol = 0;       // IPPROTO_TCP or IPPROTO_UDP
  std::uint8_t family = 0;         // the socket's own: AF_INET, or AF_INET6 carrying IPv4
  std::uint32_t localAddress = 0;  // IPv4, network order, as in packets
  std::uint16_t localPort = 0;
  std::uint32_t remoteAddress = 0;
  std::uint16_t remotePort = 0;
  std::uint8_t linuxState = 0;   // TCP_ESTABLISHED...
  std::uint32_t cookie[2] = {};  // names the socket to SOCK_DESTROY
  std::uint32_t uid = 0;         // the user that made it
  // The two ends in the socket's own family, as SOCK_DESTROY must name them.
  DiagAddress familyLocal{};
  DiagAddress familyRemote{};

  std::uint64_t Cookie() const { return std::uint64_t{cookie[0]} | std::uint64_t{cookie[1]} << 32; }
};

inline constexpr std::uint8_t kTcpListenState = 10;  // the kernel's TCP_LISTEN

// The state of an AF_INET socket known only by its IPv4 ends and cookie.
SocketState Ipv4SocketState(std::uint8_t protocol, std::uint32_t localAddress,
                            std::uint16_t localPort, std::uint32_t remoteAddress,
                            std::uint16_t remotePort, std::uint64_t cookie);

// The request for the one socket an IPv4 flow belongs to. It is asked in AF_INET, which finds
// a dual-stack socket too: the kernel keeps an IPv4 flow's socket in the same tables whatever
// its family. Addresses and ports as in packets.
inet_diag_req_v2 LookUpRequest(std::uint8_t protocol, std::uint32_t localAddress,
                               std::uint16_t localPort, std::uint32_t remoteAddress,
                               std::uint16_t remotePort);
// The request that fails exactly this socket: its family, own addresses and cookie.
inet_diag_req_v2 DestroyRequest(const SocketState& socket);

// The kernel's answers, read from the bytes received; every length is checked against them.
// A socket that cannot carry IPv4 (another family, real IPv6 ends, IPV6_V6ONLY) is no answer.
//
// One receive of a dump: its sockets go into `sockets`; more follow, the dump is done, or it
// failed (an error answer or a message that does not fit).
enum class DumpRead { kMore, kDone, kFailed };
DumpRead ReadDumpMessages(ByteSpan received, std::uint8_t protocol,
                          std::unordered_map<std::uint32_t, SocketState>& sockets);
// The answer to one lookup, already known to answer it; nothing when it names no socket.
std::optional<SocketState> ReadLookUpAnswer(ByteSpan answer, std::uint8_t protocol);
// The error number an acknowledgement carries (0: done); nothing when it is too short.
std::optional<int> ReadAcknowledgement(ByteSpan answer);

}  // namespace pylo
