// The socket layer as the endpoint table asks it: addresses, TCP states and abortive closes
// through netlink sock_diag, sockets named by their inode.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "driver/logic/byte_io.h"
#include "driver/logic/endpoint_table.h"

namespace pylo {

struct SocketState {
  std::uint32_t inode = 0;
  std::uint8_t protocol = 0;       // IPPROTO_TCP or IPPROTO_UDP
  std::uint32_t localAddress = 0;  // network order, as in packets
  std::uint16_t localPort = 0;
  std::uint32_t remoteAddress = 0;
  std::uint16_t remotePort = 0;
  std::uint8_t linuxState = 0;   // TCP_ESTABLISHED...
  std::uint32_t cookie[2] = {};  // names the socket to SOCK_DESTROY
  std::uint32_t uid = 0;         // the user that made it

  std::uint64_t Cookie() const { return std::uint64_t{cookie[0]} | std::uint64_t{cookie[1]} << 32; }
};

inline constexpr std::uint8_t kTcpListenState = 10;  // the kernel's TCP_LISTEN

// One socket by its two ends, found the way the kernel finds it for an arriving packet: so
// also the listener a SYN is for and the unconnected UDP socket bound to the local end.
std::optional<SocketState> LookUpSocket(std::uint8_t protocol, std::uint32_t localAddress,
                                        std::uint16_t localPort, std::uint32_t remoteAddress,
                                        std::uint16_t remotePort);

// Every IPv4 TCP and UDP socket the kernel lists, by inode.
std::optional<std::unordered_map<std::uint32_t, SocketState>> DumpSockets();

// Fails the socket at once (SOCK_DESTROY). The kernel finds it by its addresses and refuses
// when the cookie names another socket, so a socket that took over the addresses is left alone.
bool DestroySocket(const SocketState& socket);

// The kernel's answers, read from the bytes received; every length is checked against them.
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

// The state numbers the desktop program shows (closed, listening, SYN sent, ... TCB deleted).
std::uint32_t ShownTcpState(std::uint8_t linuxState);

class SockDiagTransport final : public Transport {
 public:
  std::optional<AddressInfo> QueryAddress(std::uint32_t key) override;
  std::optional<std::uint32_t> QueryState(std::uint32_t key) override;
  bool Abort(std::uint32_t key) override;

 private:
  std::optional<SocketState> Find(std::uint32_t key);

  std::mutex mutex_;
  std::unordered_map<std::uint32_t, SocketState> sockets_;
  std::chrono::steady_clock::time_point dumped_{};
};

}  // namespace pylo
