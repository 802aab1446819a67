// What an ICMP socket hands back after an echo request, read from untrusted bytes: the echo
// reply, a router's ICMP error about the request (time exceeded, unreachable), or a local
// failure. Every reader checks each field against what remains and says "not ours" for
// anything that is not an answer to the one probe it is asked about: another program's echo,
// an error about an earlier probe, a truncated message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kest {

// The probe an answer must belong to. Addresses are host-order numbers.
struct EchoProbeKey {
  std::uint32_t target = 0;
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  // A datagram socket's replies are sorted to it by the kernel, which also sets the
  // identifier itself: there it is not compared.
  bool checkIdentifier = true;
};

struct EchoAnswer {
  enum class Kind {
    kEchoReply,   // the target answered the echo
    kIcmpError,   // a node on the way answered with an ICMP error (time exceeded, unreachable)
    kLocalError,  // this machine refused or failed the probe
  };
  Kind kind = Kind::kLocalError;
  std::uint32_t from = 0;  // who answered; 0 for a local error
  std::uint8_t icmpType = 0;
  std::uint8_t icmpCode = 0;
  std::size_t dataSize = 0;  // the echo data an echo reply carries
};

inline constexpr std::uint8_t kIcmpEchoReply = 0;
inline constexpr std::uint8_t kIcmpUnreachable = 3;
inline constexpr std::uint8_t kIcmpEchoRequest = 8;
inline constexpr std::uint8_t kIcmpTimeExceeded = 11;
inline constexpr std::size_t kIcmpHeaderSize = 8;

// An echo request of `dataSize` bytes of `fill`, its checksum set.
std::vector<std::byte> EchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                   std::size_t dataSize, std::uint8_t fill);
// The Internet checksum (RFC 1071) of `bytes`.
std::uint16_t InternetChecksum(std::span<const std::byte> bytes);

// A datagram ICMP socket's ordinary message: the ICMP message alone; `source` is the address
// the kernel reports it came from.
std::optional<EchoAnswer> ReadDatagramReply(std::span<const std::byte> message,
                                            std::uint32_t source, const EchoProbeKey& probe);
// A message from the socket's error queue (IP_RECVERR): the payload is the request the error
// is about as the socket sent it (ICMP header onwards); `control` is the ancillary data as the
// kernel lays it out (cmsghdr records, each aligned to the size of a size_t).
std::optional<EchoAnswer> ReadErrorQueue(std::span<const std::byte> payload,
                                         std::span<const std::byte> control,
                                         const EchoProbeKey& probe);
// A raw ICMP socket's message: the whole IPv4 packet.
std::optional<EchoAnswer> ReadRawPacket(std::span<const std::byte> packet,
                                        const EchoProbeKey& probe);

// The control-message numbers and layout the error-queue reader knows (Linux's).
namespace errqueue {
inline constexpr int kLevelIp = 0;       // SOL_IP
inline constexpr int kTypeRecvErr = 11;  // IP_RECVERR
inline constexpr std::uint8_t kOriginLocal = 1;
inline constexpr std::uint8_t kOriginIcmp = 2;
inline constexpr std::size_t kExtendedErrSize = 16;  // struct sock_extended_err
inline constexpr std::uint16_t kFamilyInet = 2;      // AF_INET
}  // namespace errqueue

}  // namespace kest
