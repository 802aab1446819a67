// The socket layer as the endpoint table asks it: addresses, TCP states and abortive closes
// through netlink sock_diag, sockets named by their inode.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "driver/linux/sock_diag_messages.h"
#include "driver/logic/endpoint_table.h"

namespace pylo {

// One socket by the two ends of an IPv4 flow, found the way the kernel finds it for an
// arriving packet: so also the listener a SYN is for and the unconnected UDP socket bound to
// the local end, whether AF_INET or an AF_INET6 socket carrying IPv4.
std::optional<SocketState> LookUpSocket(std::uint8_t protocol, std::uint32_t localAddress,
                                        std::uint16_t localPort, std::uint32_t remoteAddress,
                                        std::uint16_t remotePort);

// Every TCP and UDP socket that carries IPv4, by inode.
std::optional<std::unordered_map<std::uint32_t, SocketState>> DumpSockets();

// Fails the socket at once (SOCK_DESTROY). The kernel finds it by its addresses and refuses
// when the cookie names another socket, so a socket that took over the addresses is left alone.
bool DestroySocket(const SocketState& socket);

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
