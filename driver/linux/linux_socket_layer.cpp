#include "driver/linux/linux_socket_layer.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace pylo {
namespace {

constexpr std::uint8_t kTcpListenState = 10;  // the kernel's TCP_LISTEN

struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// One socket by its exact flow. The kernel's own lookup also finds the listener a SYN is for
// and the unconnected UDP socket bound to the local end.
std::optional<SocketFound> LookUp(const Flow& flow) {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  DiagRequest request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.body.sdiag_family = AF_INET;
  request.body.sdiag_protocol = flow.protocol;
  request.body.idiag_states = ~0u;
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  // UDP takes the two ends the other way round, as the kernel has it for historical reasons.
  const bool udp = flow.protocol == IPPROTO_UDP;
  request.body.id.idiag_src[0] = udp ? flow.remoteAddress : flow.localAddress;
  request.body.id.idiag_sport = udp ? flow.remotePort : flow.localPort;
  request.body.id.idiag_dst[0] = udp ? flow.localAddress : flow.remoteAddress;
  request.body.id.idiag_dport = udp ? flow.localPort : flow.remotePort;

  std::optional<SocketFound> found;
  char answer[1024];
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) == sizeof request) {
    const ssize_t received = recv(fd, answer, sizeof answer, 0);
    nlmsghdr header;
    if (received >= static_cast<ssize_t>(sizeof header)) {
      std::memcpy(&header, answer, sizeof header);
      if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          static_cast<std::size_t>(received) >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        inet_diag_msg diag;
        std::memcpy(&diag, answer + NLMSG_HDRLEN, sizeof diag);
        found = SocketFound{diag.idiag_inode,     diag.idiag_state == kTcpListenState,
                            diag.id.idiag_src[0], diag.id.idiag_sport,
                            diag.id.idiag_dst[0], diag.id.idiag_dport};
      }
    }
  }
  close(fd);
  if (found && found->inode == 0) return std::nullopt;  // a request socket, not yet a socket
  return found;
}

std::optional<std::uint32_t> Number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

LinuxSocketLayer::LinuxSocketLayer(SockDiagTransport& transport) : transport_(transport) {}

std::optional<SocketFound> LinuxSocketLayer::FindSocket(const Flow& flow) { return LookUp(flow); }

ProcessIdentity LinuxSocketLayer::OwnerOf(std::uint32_t inode) {
  std::optional<std::uint32_t> owner;
  {
    std::lock_guard lock(mutex_);
    // A socket new to us is worth a scan; one that nobody held at a later scan (the kernel's
    // own) is not worth another.
    if (!owners_.contains(inode) && !unowned_.contains(inode)) {
      ScanOwners();
      if (!owners_.contains(inode)) unowned_.insert(inode);
    }
    if (const auto it = owners_.find(inode); it != owners_.end()) owner = it->second;
  }
  // A process gone before it could be found is named as any owner that cannot be read.
  if (!owner) return {};
  return identifier_.Identify(*owner);
}

// Who holds which socket: every process's descriptors. Done when a socket is new to us.
void LinuxSocketLayer::ScanOwners() {
  owners_.clear();
  DIR* processes = opendir("/proc");
  if (!processes) return;
  constexpr std::string_view kSocketPrefix = "socket:[";
  while (const dirent* process = readdir(processes)) {
    const auto pid = Number(process->d_name);
    if (!pid) continue;
    const std::string fdFolder = "/proc/" + std::string(process->d_name) + "/fd";
    DIR* descriptors = opendir(fdFolder.c_str());
    if (!descriptors) continue;
    while (const dirent* descriptor = readdir(descriptors)) {
      char target[64];
      const std::string link = fdFolder + "/" + descriptor->d_name;
      const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      const std::string_view text(target, static_cast<std::size_t>(length));
      if (!text.starts_with(kSocketPrefix) || !text.ends_with(']')) continue;
      const auto inode =
          Number(text.substr(kSocketPrefix.size(), text.size() - kSocketPrefix.size() - 1));
      if (inode) owners_.emplace(*inode, *pid);  // the first holder found names it
    }
    closedir(descriptors);
  }
  closedir(processes);
}

void LinuxSocketLayer::Destroy(std::uint32_t inode) { transport_.Abort(inode); }

std::optional<std::map<std::uint32_t, LiveSocket>> LinuxSocketLayer::LiveSockets() {
  const auto sockets = DumpSockets();
  if (!sockets) return std::nullopt;
  std::map<std::uint32_t, LiveSocket> live;
  for (const auto& [inode, state] : *sockets) {
    live[inode] = {state.protocol,
                   {inode, state.linuxState == kTcpListenState && state.protocol == IPPROTO_TCP,
                    state.localAddress, state.localPort, state.remoteAddress, state.remotePort}};
  }
  std::lock_guard lock(mutex_);
  std::erase_if(owners_, [&](const auto& owner) { return !live.contains(owner.first); });
  std::erase_if(unowned_, [&](std::uint32_t inode) { return !live.contains(inode); });
  return live;
}

}  // namespace pylo
