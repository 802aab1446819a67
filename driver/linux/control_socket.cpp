/*
 * Serves the control channel on one thread. Start makes a SOCK_SEQPACKET listener and a wake pipe,
 * binds the listener as a 0660 socket file, and only then starts Serve. Serve polls the pipe, the
 * listener and every client. Accept admits peers that PeerAllowed approves, and Answer reads one
 * whole message, builds its reply through AnswerControlMessage and sends it without waiting. Stop
 * wakes and joins the thread before closing any descriptor, so Serve never polls a closed one.
 */
#include "driver/linux/control_socket.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "driver/linux/log.h"
#include "driver/logic/control_dispatch.h"

namespace pylo {
namespace {

constexpr std::size_t kRequestHeader = 8;

bool UserInGroup(uid_t uid, gid_t group) {
  const passwd* user = getpwuid(uid);
  if (!user) return false;
  // When 64 slots are too few, getgrouplist fails and sets count to the number needed, so the
  // second call gets a buffer of that size.
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::optional<std::vector<std::byte>> AnswerControlMessage(DriverCore& core, ByteSpan request) {
  if (request.size() < kRequestHeader) return std::nullopt;
  // Both reads succeed because the size check above guarantees 8 bytes; the fields are
  // little-endian, so bytes 01 00 00 00 give code 1.
  const std::uint32_t code = *LoadLe<std::uint32_t>(request, 0);
  const std::uint32_t outputLength = *LoadLe<std::uint32_t>(request, 4);
  const auto output = DispatchControl(core, code, request.subspan(kRequestHeader), outputLength);
  // The reply is a u32 length followed by the output; 10 output bytes make a 14-byte reply.
  std::vector<std::byte> reply(4 + output.size());
  StoreLe<std::uint32_t>(reply, 0, static_cast<std::uint32_t>(output.size()));
  std::copy(output.begin(), output.end(), reply.begin() + 4);
  return reply;
}

bool PeerAllowed(uid_t uid, gid_t gid, std::optional<gid_t> group) {
  // Root always passes; with no group configured, nobody else does.
  if (uid == 0) return true;
  if (!group) return false;
  // Either the peer's primary gid matches, or the user's supplementary groups include the group.
  return gid == *group || UserInGroup(uid, *group);
}

ControlSocketServer::ControlSocketServer(DriverCore& core, ControlSocketOptions options)
    : core_(core), options_(std::move(options)) {}

ControlSocketServer::~ControlSocketServer() { Stop(); }

bool ControlSocketServer::Start() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit in sun_path along with its NUL, which the memcpy below copies too.
  if (options_.path.empty() || options_.path.size() >= sizeof address.sun_path) {
    LogError("control socket path \"%s\" is empty or too long", options_.path.c_str());
    return false;
  }
  std::memcpy(address.sun_path, options_.path.c_str(), options_.path.size() + 1);

  listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
    LogError("control socket: %s", std::strerror(errno));
    Stop();
    return false;
  }
  // A file left by a daemon that died is in the way; only a socket is ever removed.
  struct stat existing {};
  // lstat does not follow a symlink, and anything that is not a socket stays, in which case bind
  // fails.
  if (lstat(options_.path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode))
    unlink(options_.path.c_str());
  // bind creates the file as 0777 minus the umask, so 0117 gives 0660; umask is process-wide,
  // which is why it is restored at once.
  const mode_t oldMask = umask(0117);  // the socket is born 0660, never briefly open to all
  const bool bound =
      bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(oldMask);
  // With no group configured, the file's group becomes 0.
  if (!bound || chown(options_.path.c_str(), 0, options_.group.value_or(0)) != 0 ||
      chmod(options_.path.c_str(), 0660) != 0 || listen(listener_, 16) != 0) {
    LogError("control socket %s: %s", options_.path.c_str(), std::strerror(errno));
    Stop();
    return false;
  }
  thread_ = std::thread([this] { Serve(); });
  LogInfo("control socket listening on %s", options_.path.c_str());
  return true;
}

void ControlSocketServer::Stop() {
  // The thread is joinable only after a successful Start; one byte makes the pipe's read end
  // readable, and that ends Serve.
  if (thread_.joinable()) {
    const char stop = 1;
    if (write(wake_[1], &stop, 1) < 0) LogError("control socket: cannot wake the server");
    thread_.join();
  }
  // Clients are closed only after the join, so the serving thread no longer touches them.
  for (int& client : clients_) CloseFd(client);
  clients_.clear();
  if (listener_ >= 0) {
    CloseFd(listener_);
    unlink(options_.path.c_str());
  }
  CloseFd(wake_[0]);
  CloseFd(wake_[1]);
}

void ControlSocketServer::Serve() {
  for (;;) {
    // The poll set is rebuilt on every pass because clients_ changes: index 0 is the pipe, 1 the
    // listener, and 2 onward the clients.
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const int client : clients_) fds.push_back({client, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      LogError("control socket poll: %s", std::strerror(errno));
      return;
    }
    // Any event on the pipe, including a hangup, ends the loop.
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) Accept();
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      int client = fds[i].fd;
      // A client with only a hangup or error, or whose Answer fails, is removed and closed.
      if ((fds[i].revents & POLLIN) && Answer(client)) continue;
      clients_.erase(std::find(clients_.begin(), clients_.end(), client));
      CloseFd(client);
    }
  }
}

void ControlSocketServer::Accept() {
  // A failed accept is ignored; the next poll tries again.
  int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      !PeerAllowed(peer.uid, peer.gid, options_.group)) {
    LogInfo("control socket: refused a client (uid %u, pid %d)", peer.uid, peer.pid);
    CloseFd(client);
    return;
  }
  // Room for the largest listing in one reply; it also bounds what a client may leave unread.
  constexpr int kReplyRoom = 4 << 20;
  // SO_SNDBUFFORCE can pass the system's limit but needs CAP_NET_ADMIN; plain SO_SNDBUF is capped
  // by that limit.
  if (setsockopt(client, SOL_SOCKET, SO_SNDBUFFORCE, &kReplyRoom, sizeof kReplyRoom) != 0)
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, &kReplyRoom, sizeof kReplyRoom);
  clients_.push_back(client);
}

bool ControlSocketServer::Answer(int client) {
  // Learn the message's size first, so that a large upload is taken whole.
  const ssize_t size = recv(client, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  if (size <= 0 || static_cast<std::size_t>(size) > kMaxRequest) {
    if (size > 0) {
      char discard;
      // Reading one byte of a seqpacket message discards the rest of it; the client is still
      // dropped.
      recv(client, &discard, 1, MSG_DONTWAIT);  // drop the oversized message
      LogInfo("control socket: a %zd-byte request is over the limit", size);
    }
    return false;
  }
  std::vector<std::byte> request(static_cast<std::size_t>(size));
  if (recv(client, request.data(), request.size(), MSG_DONTWAIT) != size) return false;
  const auto reply = AnswerControlMessage(core_, request);
  if (!reply) return false;
  // Never waits: a client that leaves its replies unread would hold every other client up.
  // Its queue of unread replies is its bound; past it, the client is dropped.
  const ssize_t sent = send(client, reply->data(), reply->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    LogInfo("control socket: dropped a client that does not read its replies");
  // A failed or partial send drops the client.
  return sent == static_cast<ssize_t>(reply->size());
}

}  // namespace pylo
