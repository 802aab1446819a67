/*
 * Serves a SOCK_SEQPACKET control socket from one thread: the constructor binds and listens, Serve
 * accepts one connection at a time, and ServeConnection records each message as a ReceivedRequest
 * under the mutex before handing it to the responder and sending back whatever it returns. A pipe
 * stops the thread: Stop writes a byte, every WaitReadable then returns false, and the loops
 * unwind before the listener is closed and the socket file removed. FakeTransport answers queries
 * from its maps behind its own mutex.
 */
#include "tests/support/control_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "driver/logic/byte_io.h"

namespace kest::testing {
namespace {

// Each recv reads into a buffer this large; a longer seqpacket message is cut to this size.
constexpr std::size_t kLargestRequest = 1024 * 1024;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

Bytes FrameReply(const Bytes& output) {
  Bytes reply(4 + output.size());
  // The length prefix is little-endian: three output bytes give a seven-byte reply starting 03 00
  // 00 00.
  pylo::StoreLe<std::uint32_t>(reply, 0, static_cast<std::uint32_t>(output.size()));
  std::copy(output.begin(), output.end(), reply.begin() + 4);
  return reply;
}

Responder DispatchTo(pylo::DriverCore& core) {
  return [&core](const ReceivedRequest& request) -> std::optional<Bytes> {
    // The header is two u32s, code and outputLength; anything shorter makes ServeConnection close
    // this connection and wait for the next one.
    if (request.raw.size() < 8) return std::nullopt;  // not a request: hang up
    const auto output =
        pylo::DispatchControl(core, request.code, request.input, request.outputLength);
    return FrameReply(Bytes(output.begin(), output.end()));
  };
}

ControlTestServer::ControlTestServer(Responder responder, std::string socketPath)
    : responder_(std::move(responder)), socketPath_(std::move(socketPath)) {
  if (socketPath_.empty()) socketPath_ = folder_.emplace().Folder() + "pylo_slot";

  listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  Require(listener_ >= 0, "socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size());
  Require(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0,
          "bind");
  Require(::listen(listener_, 4) == 0, "listen");
  // Poll watches this pipe's read end so that Stop can wake the serving thread.
  Require(::pipe2(stopPipe_, O_CLOEXEC) == 0, "pipe2");
  thread_ = std::thread([this] { Serve(); });
}

ControlTestServer::~ControlTestServer() {
  Stop();
  // The pipe closes only after Stop has joined the thread that polls it.
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
}

void ControlTestServer::Stop() {
  if (thread_.joinable()) {
    const char wake = 'x';
    // The byte is never read, so the pipe stays readable and every later WaitReadable also returns
    // false.
    Require(::write(stopPipe_[1], &wake, 1) == 1, "write");
    thread_.join();
  }
  // Calling Stop twice, as an explicit Stop followed by the destructor does, finds no thread to
  // join and no listener to close.
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  ::unlink(socketPath_.c_str());
}

std::vector<ReceivedRequest> ControlTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ControlTestServer::CountOf(std::uint32_t code) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& request : requests_) count += request.code == code ? 1 : 0;
  return count;
}

bool ControlTestServer::WaitReadable(int fd) {
  pollfd watched[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  while (::poll(watched, 2, -1) < 0)
    if (errno != EINTR) return false;
  // When the pipe and `fd` are both ready, stopping wins.
  return watched[1].revents == 0;
}

void ControlTestServer::Serve() {
  while (WaitReadable(listener_)) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const bool goOn = ServeConnection(connection);
    ::close(connection);
    if (!goOn) return;
  }
}

bool ControlTestServer::ServeConnection(int connection) {
  Bytes buffer(kLargestRequest);
  while (true) {
    if (!WaitReadable(connection)) return false;
    const ssize_t received = ::recv(connection, buffer.data(), buffer.size(), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return true;  // the client hung up: wait for the next one

    ReceivedRequest request;
    request.raw.assign(buffer.begin(), buffer.begin() + received);
    pylo::ByteReader reader(request.raw);
    // Without a full header, code and outputLength stay 0 and input stays empty.
    if (reader.U32(request.code) && reader.U32(request.outputLength))
      request.input.assign(request.raw.begin() + 8, request.raw.end());
    {
      // The request is recorded before the responder runs, so a test sees it even when the reply
      // is a hang-up.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const std::optional<Bytes> reply = responder_(request);
    if (!reply) return true;
    // A failed send ends this connection only; the server goes on accepting.
    if (::send(connection, reply->data(), reply->size(), MSG_NOSIGNAL) < 0) return true;
  }
}

std::optional<pylo::AddressInfo> FakeTransport::QueryAddress(std::uint32_t key) {
  std::lock_guard lock(mutex);
  const auto it = addresses.find(key);
  return it == addresses.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::uint32_t> FakeTransport::QueryState(std::uint32_t key) {
  std::lock_guard lock(mutex);
  const auto it = states.find(key);
  return it == states.end() ? std::nullopt : std::optional(it->second);
}

bool FakeTransport::Abort(std::uint32_t key) {
  std::lock_guard lock(mutex);
  aborted.insert(key);
  // Every key is recorded as aborted.
  return true;
}

}  // namespace kest::testing
