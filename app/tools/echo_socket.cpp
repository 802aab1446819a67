#include "app/tools/echo_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "app/tools/echo_reply.h"

namespace kest {
namespace {

static_assert(errqueue::kLevelIp == SOL_IP && errqueue::kTypeRecvErr == IP_RECVERR);
static_assert(errqueue::kOriginLocal == SO_EE_ORIGIN_LOCAL &&
              errqueue::kOriginIcmp == SO_EE_ORIGIN_ICMP);
static_assert(errqueue::kExtendedErrSize == sizeof(sock_extended_err));
static_assert(errqueue::kFamilyInet == AF_INET);

using Clock = std::chrono::steady_clock;

// Room for an IPv4 packet with options, an ICMP error and the request it quotes.
constexpr std::size_t kReceiveRoom = 1500;
// Each drain of the socket reads at most this many messages before waiting again: a flood of
// other programs' echoes cannot keep a probe past its wait.
constexpr int kMaxReadsPerWake = 64;

// One message of a socket's error queue, read without waiting.
struct QueuedError {
  // False, errno set, when nothing could be read.
  bool Receive(int fd) {
    iovec part{payload.data(), payload.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t got = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (got < 0) return false;
    // A message cut short is read only as far as it came.
    payloadSize = std::min<std::size_t>(static_cast<std::size_t>(got), payload.size());
    controlSize = std::min<std::size_t>(message.msg_controllen, control.size());
    return true;
  }

  std::array<std::byte, kReceiveRoom> payload;
  alignas(std::size_t) std::array<std::byte, 512> control;
  std::size_t payloadSize = 0;
  std::size_t controlSize = 0;
};

class EchoSocket final : public EchoProber {
 public:
  EchoSocket(int fd, bool datagram, std::uint16_t identifier)
      : fd_(fd), datagram_(datagram), identifier_(identifier) {}
  ~EchoSocket() override { ::close(fd_); }
  EchoSocket(const EchoSocket&) = delete;
  EchoSocket& operator=(const EchoSocket&) = delete;

  ProbeResult Probe(std::uint32_t target, int ttl, std::chrono::milliseconds wait) override {
    const EchoProbeKey key{target, identifier_, ++sequence_, !datagram_};
    DropStaleErrors();
    if (::setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) return {};
    const std::vector<std::byte> request =
        EchoRequest(key.identifier, key.sequence, kEchoDataSize, kEchoDataByte);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(target);
    const Clock::time_point sent = Clock::now();
    if (::sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) < 0)
      return {};
    const Clock::time_point deadline = sent + wait;
    for (;;) {
      if (const auto answer = ReadAnswers(key)) return Result(*answer, sent);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return {ProbeResult::Kind::kTimedOut};
      pollfd watch{fd_, POLLIN, 0};
      const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) return {};
    }
  }

 private:
  static ProbeResult Result(const EchoAnswer& answer, Clock::time_point sent) {
    if (answer.kind == EchoAnswer::Kind::kLocalError) return {};
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    ProbeResult result{ProbeResult::Kind::kReply, answer.from,
                       static_cast<std::uint32_t>(std::max<std::int64_t>(elapsed, 0))};
    result.fromTarget = answer.kind == EchoAnswer::Kind::kEchoReply && answer.dataSize != 0;
    return result;
  }

  // Errors about earlier probes that came after their wait: read and forgotten.
  void DropStaleErrors() {
    if (!datagram_) return;
    for (int i = 0; i < kMaxReadsPerWake; ++i) {
      QueuedError stale;
      if (!stale.Receive(fd_) && errno != EINTR) return;
    }
  }

  // The answer to `key` among what has arrived, reading without waiting.
  std::optional<EchoAnswer> ReadAnswers(const EchoProbeKey& key) {
    for (int i = 0; i < kMaxReadsPerWake; ++i) {
      bool readAny = false;
      if (datagram_) {
        if (const auto answer = ReadErrorMessage(key, readAny)) return answer;
      }
      if (const auto answer = ReadMessage(key, readAny)) return answer;
      if (!readAny) break;
    }
    return std::nullopt;
  }

  std::optional<EchoAnswer> ReadErrorMessage(const EchoProbeKey& key, bool& readAny) {
    QueuedError error;
    if (!error.Receive(fd_)) return std::nullopt;
    readAny = true;
    return ReadErrorQueue(std::span(error.payload).first(error.payloadSize),
                          std::span(error.control).first(error.controlSize), key);
  }

  std::optional<EchoAnswer> ReadMessage(const EchoProbeKey& key, bool& readAny) {
    std::array<std::byte, kReceiveRoom> packet;
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t got = ::recvfrom(fd_, packet.data(), packet.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (got < 0) {
      // A datagram socket reports a queued ICMP error once more as the error of a read: that
      // read counts, the next one finds the data.
      readAny = errno != EAGAIN && errno != EWOULDBLOCK;
      return std::nullopt;
    }
    readAny = true;
    const auto bytes = std::span(packet).first(
        std::min<std::size_t>(static_cast<std::size_t>(got), packet.size()));
    if (!datagram_) return ReadRawPacket(bytes, key);
    return ReadDatagramReply(bytes, ntohl(from.sin_addr.s_addr), key);
  }

  const int fd_;
  const bool datagram_;
  const std::uint16_t identifier_;
  std::uint16_t sequence_ = 0;
};

std::uint16_t RandomIdentifier() {
  std::random_device source;
  return static_cast<std::uint16_t>(source());
}

std::unique_ptr<EchoProber> OpenDatagram() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return nullptr;
  const int on = 1;
  // Routers' time-exceeded and unreachable answers come to the error queue with their address.
  if (::setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<EchoSocket>(fd, true, 0);
}

std::unique_ptr<EchoProber> OpenRaw() {
  const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return nullptr;
  // A raw socket sees every ICMP packet of the machine: a random identifier keeps two runs,
  // or two programs, from taking each other's answers.
  return std::make_unique<EchoSocket>(fd, false, RandomIdentifier());
}

}  // namespace

std::string EchoRefusedLine() {
  return "不能发送回显请求: 用户组不在 net.ipv4.ping_group_range 之内, 程序也没有 CAP_NET_RAW 权限";
}

ProberOpening OpenEchoProber(EchoSocketKind kind) {
  std::unique_ptr<EchoProber> prober;
  if (kind != EchoSocketKind::kRaw) prober = OpenDatagram();
  if (!prober && kind != EchoSocketKind::kDatagram) prober = OpenRaw();
  if (!prober) return {nullptr, EchoRefusedLine()};
  return {std::move(prober), {}};
}

}  // namespace kest
