#include "app/link/control_channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace kest {
namespace {

// Uploads travel in one message, so the send buffer must hold a whole rule block; the kernel
// caps what is asked at its own limit.
constexpr int kSendBufferWish = 4 * 1024 * 1024;

bool PeerGone(int error) {
  return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == EBADF;
}

int ConnectOnce(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

std::optional<std::vector<std::byte>> ParseReply(pylo::ByteSpan message,
                                                 std::uint32_t outputLength) {
  pylo::ByteReader reader(message);
  std::uint32_t returned = 0;
  if (!reader.U32(returned)) return std::nullopt;
  if (returned > outputLength || returned != reader.Remaining()) return std::nullopt;
  const auto output = message.subspan(kReplyHeaderSize);
  return std::vector<std::byte>(output.begin(), output.end());
}

UnixControlChannel::~UnixControlChannel() { Close(); }

bool UnixControlChannel::Connect(const std::string& path) {
  std::lock_guard lock(mutex_);
  CloseLocked();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());

  int fd = -1;
  do {
    fd = ConnectOnce(address);  // a connect cut short by a signal is begun again whole
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferWish, sizeof(kSendBufferWish));
  fd_ = fd;
  open_.store(true, std::memory_order_release);
  return true;
}

void UnixControlChannel::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void UnixControlChannel::CloseLocked() {
  open_.store(false, std::memory_order_release);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<std::vector<std::byte>> UnixControlChannel::Call(std::uint32_t code,
                                                               pylo::ByteSpan input,
                                                               std::uint32_t outputLength) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return std::nullopt;
  if (!Send(code, input, outputLength)) return std::nullopt;
  return Receive(outputLength);
}

bool UnixControlChannel::Send(std::uint32_t code, pylo::ByteSpan input,
                              std::uint32_t outputLength) {
  std::array<std::byte, kRequestHeaderSize> header{};
  pylo::ByteWriter writer(header);
  writer.U32(code);
  writer.U32(outputLength);

  iovec parts[2] = {{header.data(), header.size()},
                    {const_cast<std::byte*>(input.data()), input.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = input.empty() ? 1 : 2;

  ssize_t sent = 0;
  do {
    sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    // Nothing went out, so the channel is still in step unless the peer is gone (a block too
    // large for one message only fails this call).
    if (PeerGone(errno)) CloseLocked();
    return false;
  }
  if (static_cast<std::size_t>(sent) != header.size() + input.size()) {
    CloseLocked();
    return false;
  }
  return true;
}

std::optional<std::vector<std::byte>> UnixControlChannel::Receive(std::uint32_t outputLength) {
  const std::size_t room =
      std::min<std::size_t>(std::size_t{outputLength} + kReplyHeaderSize, kMaxReplySize);
  std::vector<std::byte> buffer(room);
  iovec part{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;

  ssize_t received = 0;
  do {
    received = ::recvmsg(fd_, &message, 0);
  } while (received < 0 && errno == EINTR);

  // From here on any failure closes: a reply still to come would answer the next request.
  std::optional<std::vector<std::byte>> output;
  if (received > 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0)
    output =
        ParseReply(pylo::ByteSpan(buffer.data(), static_cast<std::size_t>(received)), outputLength);
  if (!output) CloseLocked();
  return output;
}

}  // namespace kest
