#include "driver/linux/sock_diag_transport.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "driver/linux/log.h"

namespace pylo {
namespace {

constexpr auto kDumpLifetime = std::chrono::milliseconds(100);

struct Request {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool Send(int fd, std::uint16_t type, std::uint16_t flags, const inet_diag_req_v2& body,
          std::uint32_t sequence = 0) {
  Request request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = flags;
  request.header.nlmsg_seq = sequence;
  request.body = body;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                sizeof kernel) == sizeof request;
}

// Reads one dump's answers into `sockets`; false on an error.
bool ReadDump(int fd, std::uint8_t protocol,
              std::unordered_map<std::uint32_t, SocketState>& sockets) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t received = recv(fd, buffer.data(), buffer.size(), 0);
    if (received < 0) return false;
    const auto read = ReadDumpMessages(ByteSpan(reinterpret_cast<const std::byte*>(buffer.data()),
                                                static_cast<std::size_t>(received)),
                                       protocol, sockets);
    if (read != DumpRead::kMore) return read == DumpRead::kDone;
  }
}

// One lookup's answer: the socket, or nothing when no socket that carries IPv4 answers.
std::optional<SocketState> AskOne(const inet_diag_req_v2& body) {
  // One socket per thread for its lookups, kept: making one costs as much as the lookup.
  thread_local std::optional<NetlinkSocket> netlink;
  thread_local std::uint32_t sequence = 0;
  if (!netlink || netlink->fd() < 0) netlink.emplace();
  const std::uint32_t asked = ++sequence;
  if (netlink->fd() < 0 || !Send(netlink->fd(), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST, body, asked)) {
    netlink.reset();
    return std::nullopt;
  }

  // The kernel answers within the request; an answer to an earlier request that was given up
  // on is passed over.
  for (int attempt = 0; attempt < 4; ++attempt) {
    char answer[1024];
    const ssize_t received = recv(netlink->fd(), answer, sizeof answer, 0);
    nlmsghdr header;
    if (received < static_cast<ssize_t>(sizeof header)) break;
    std::memcpy(&header, answer, sizeof header);
    if (header.nlmsg_seq != asked) continue;
    return ReadLookUpAnswer(
        ByteSpan(reinterpret_cast<const std::byte*>(answer), static_cast<std::size_t>(received)),
        body.sdiag_protocol);
  }
  netlink.reset();  // out of step: a new socket starts clean
  return std::nullopt;
}

}  // namespace

std::optional<std::unordered_map<std::uint32_t, SocketState>> DumpSockets() {
  NetlinkSocket netlink;
  if (netlink.fd() < 0) return std::nullopt;
  std::unordered_map<std::uint32_t, SocketState> sockets;
  for (const std::uint8_t protocol : {std::uint8_t{IPPROTO_TCP}, std::uint8_t{IPPROTO_UDP}}) {
    // AF_INET6 lists the dual-stack sockets too; the reading leaves out those that cannot
    // carry IPv4.
    for (const std::uint8_t family : {std::uint8_t{AF_INET}, std::uint8_t{AF_INET6}}) {
      inet_diag_req_v2 body{};
      body.sdiag_family = family;
      body.sdiag_protocol = protocol;
      body.idiag_states = ~0u;
      if (!Send(netlink.fd(), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, body) ||
          !ReadDump(netlink.fd(), protocol, sockets))
        return std::nullopt;
    }
  }
  return sockets;
}

std::optional<SocketState> LookUpSocket(std::uint8_t protocol, std::uint32_t localAddress,
                                        std::uint16_t localPort, std::uint32_t remoteAddress,
                                        std::uint16_t remotePort) {
  return AskOne(LookUpRequest(protocol, localAddress, localPort, remoteAddress, remotePort));
}

std::uint32_t ShownTcpState(std::uint8_t linuxState) {
  // Indexed by the kernel's numbering: ESTABLISHED is 1 ... NEW_SYN_RECV is 12.
  constexpr std::uint32_t kShown[] = {0, 4, 2, 3, 5, 6, 10, 0, 7, 9, 1, 8, 3};
  return linuxState < std::size(kShown) ? kShown[linuxState] : 0;
}

std::optional<SocketState> SockDiagTransport::Find(std::uint32_t key) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // One dump serves a whole listing; a socket not seen yet is worth a fresh one.
  if (now - dumped_ > kDumpLifetime || !sockets_.contains(key)) {
    if (auto dump = DumpSockets()) {
      sockets_ = std::move(*dump);
      dumped_ = now;
    }
  }
  const auto found = sockets_.find(key);
  if (found == sockets_.end()) return std::nullopt;
  return found->second;
}

std::optional<AddressInfo> SockDiagTransport::QueryAddress(std::uint32_t key) {
  const auto socket = Find(key);
  if (!socket) return std::nullopt;
  return AddressInfo{socket->localAddress, socket->localPort};
}

std::optional<std::uint32_t> SockDiagTransport::QueryState(std::uint32_t key) {
  const auto socket = Find(key);
  if (!socket) return std::nullopt;
  return ShownTcpState(socket->linuxState);
}

bool SockDiagTransport::Abort(std::uint32_t key) {
  const auto socket = Find(key);
  return socket && DestroySocket(*socket);
}

bool DestroySocket(const SocketState& socket) {
  NetlinkSocket netlink;
  if (netlink.fd() < 0 ||
      !Send(netlink.fd(), SOCK_DESTROY, NLM_F_REQUEST | NLM_F_ACK, DestroyRequest(socket)))
    return false;
  char answer[256];
  const ssize_t received = recv(netlink.fd(), answer, sizeof answer, 0);
  if (received < 0) return false;
  const auto error = ReadAcknowledgement(
      ByteSpan(reinterpret_cast<const std::byte*>(answer), static_cast<std::size_t>(received)));
  if (!error) return false;
  // ENOENT: the socket went first (its program closed it while a question was open).
  if (*error != 0 && *error != -ENOENT)
    LogLimited("SOCK_DESTROY of socket %u: error %d", socket.inode, -*error);
  return *error == 0;
}

}  // namespace pylo
