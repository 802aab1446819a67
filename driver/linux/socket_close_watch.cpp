#include "driver/linux/socket_close_watch.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "driver/linux/log.h"
#include "driver/linux/netlink_messages.h"

namespace pylo {
namespace {

// Room for the closes of a busy second between two reads; overflowing only costs lookups.
constexpr int kReceiveBuffer = 8 * 1024 * 1024;

std::uint32_t GroupBit(int group) { return 1u << (group - 1); }

}  // namespace

void ReadCloseNotices(ByteSpan received, const std::function<void(std::uint64_t cookie)>& closed) {
  ForEachNetlinkMessage(received, [&](const nlmsghdr& header, ByteSpan message) {
    if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        message.size() >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      inet_diag_msg diag;
      std::memcpy(&diag, message.data() + NLMSG_HDRLEN, sizeof diag);
      closed(std::uint64_t{diag.id.idiag_cookie[0]} | std::uint64_t{diag.id.idiag_cookie[1]} << 32);
    }
    return true;
  });
}

SocketCloseWatch::SocketCloseWatch() {
  fd_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd_ < 0) {
    LogError("socket close watch: netlink socket: %s", std::strerror(errno));
    return;
  }
  // Forced past the system's limit where the daemon may; the plain request otherwise.
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0)
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  // The kernel tells of each socket in its own family's group: dual-stack sockets, which carry
  // IPv4 too, close in the IPv6 ones. TCP's groups are left out: with a listener the kernel
  // hands every closing socket to a worker thread, which a busy machine pays for at each
  // connection, and a TCP flow's socket is looked up afresh at every SYN anyway.
  local.nl_groups = GroupBit(SKNLGRP_INET_UDP_DESTROY) | GroupBit(SKNLGRP_INET6_UDP_DESTROY);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    LogError(
        "socket close watch: cannot subscribe to socket closes (%s); sockets are looked "
        "up afresh instead",
        std::strerror(errno));
    close(fd_);
    fd_ = -1;
  }
}

SocketCloseWatch::~SocketCloseWatch() {
  if (fd_ >= 0) close(fd_);
}

bool SocketCloseWatch::Take(const std::function<void(std::uint64_t cookie)>& closed) {
  if (fd_ < 0) return false;
  std::lock_guard lock(mutex_);
  bool complete = true;
  std::array<char, 4096> buffer;
  for (;;) {
    sockaddr_nl sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received = recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {  // the kernel dropped some: keep reading what is there
        LogLimited("socket close watch: notifications overflowed");
        complete = false;
        continue;
      }
      break;  // EAGAIN: nothing more for now
    }
    if (sender.nl_pid != 0) continue;  // only the kernel speaks for its sockets
    ReadCloseNotices(ByteSpan(reinterpret_cast<const std::byte*>(buffer.data()),
                              static_cast<std::size_t>(received)),
                     closed);
  }
  return complete;
}

}  // namespace pylo
