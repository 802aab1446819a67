/*
 * Builds echo requests and reads ICMP answers out of raw bytes for the three shapes a socket can
 * hand back. Small readers (U8At, Be16At, Be32At, NativeAt) return nothing rather than read past
 * their span. IcmpAt and Ipv4At build headers from those readers. Each public reader then checks
 * the headers against the EchoProbeKey and returns an empty optional for anything that is not that
 * probe's answer. No state is kept between calls.
 */
#include "app/tools/echo_reply.h"

#include <cstring>
#include <type_traits>

namespace kest {
namespace {

using Bytes = std::span<const std::byte>;

constexpr std::size_t kIpv4MinHeader = 20;
constexpr std::uint8_t kProtocolIcmp = 1;

std::optional<std::uint8_t> U8At(Bytes bytes, std::size_t at) {
  if (at >= bytes.size()) return std::nullopt;
  return std::to_integer<std::uint8_t>(bytes[at]);
}

// Network byte order, as packets carry them.
std::optional<std::uint16_t> Be16At(Bytes bytes, std::size_t at) {
  // The first test keeps `bytes.size() - at` from wrapping when `at` lies past the end; with 5
  // bytes, `at` 4 leaves 1 byte, so the result is nothing.
  if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) << 8 |
                                    std::to_integer<unsigned>(bytes[at + 1]));
}

std::optional<std::uint32_t> Be32At(Bytes bytes, std::size_t at) {
  // Both halves go through Be16At's bounds check, so a value three bytes short of the end yields
  // nothing.
  const auto high = Be16At(bytes, at), low = Be16At(bytes, at + 2);
  if (!high || !low) return std::nullopt;
  return static_cast<std::uint32_t>(*high) << 16 | *low;
}

// The machine's own byte order, as the kernel lays out its control records.
template <typename T>
requires std::is_trivially_copyable_v<T> std::optional<T> NativeAt(Bytes bytes, std::size_t at) {
  // Same guard as Be16At; memcpy rather than a cast, so `at` need not be aligned for T.
  if (at > bytes.size() || bytes.size() - at < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

struct IcmpHeader {
  std::uint8_t type, code;
  std::uint16_t identifier, sequence;
};

// Type at byte 0, code at 1, the checksum at 2-3 (neither read nor checked), identifier at 4,
// sequence at 6; any field short of the span gives nothing.
std::optional<IcmpHeader> IcmpAt(Bytes bytes, std::size_t at) {
  const auto type = U8At(bytes, at), code = U8At(bytes, at + 1);
  const auto identifier = Be16At(bytes, at + 4), sequence = Be16At(bytes, at + 6);
  if (!type || !code || !identifier || !sequence) return std::nullopt;
  return IcmpHeader{*type, *code, *identifier, *sequence};
}

// Applied to the request quoted in an error. It must be an echo request with this probe's
// sequence; the identifier is compared only when checkIdentifier is set.
bool IsOurRequest(const IcmpHeader& icmp, const EchoProbeKey& probe) {
  return icmp.type == kIcmpEchoRequest && icmp.sequence == probe.sequence &&
         (!probe.checkIdentifier || icmp.identifier == probe.identifier);
}

struct Ipv4Header {
  std::size_t length;
  std::uint8_t protocol;
  std::uint32_t source, destination;
};

// The version nibble must be 4. The header length is the low nibble in 32-bit words: 0x45 gives 20
// bytes, 0x4F gives 60. Anything under 20, or longer than the bytes left, gives nothing.
std::optional<Ipv4Header> Ipv4At(Bytes bytes, std::size_t at) {
  const auto first = U8At(bytes, at), protocol = U8At(bytes, at + 9);
  const auto source = Be32At(bytes, at + 12), destination = Be32At(bytes, at + 16);
  if (!first || !protocol || !source || !destination || (*first >> 4) != 4) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(*first & 0x0F) * 4;
  if (length < kIpv4MinHeader || bytes.size() - at < length) return std::nullopt;
  return Ipv4Header{length, *protocol, *source, *destination};
}

bool IsIcmpError(std::uint8_t type) {
  return type == kIcmpUnreachable || type == kIcmpTimeExceeded;
}

}  // namespace

// Sums big-endian 16-bit words, an odd last byte padded with a zero low byte. It folds the carries
// back until none is left, then complements. A fold can carry again: 0x1FFFF folds to 0x10000,
// then to 0x0001. Words 0x0800 and 0x0001 give ~0x0801 = 0xF7FE.
std::uint16_t InternetChecksum(Bytes bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const unsigned high = std::to_integer<unsigned>(bytes[i]);
    const unsigned low = i + 1 < bytes.size() ? std::to_integer<unsigned>(bytes[i + 1]) : 0;
    sum += high << 8 | low;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::vector<std::byte> EchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                   std::size_t dataSize, std::uint8_t fill) {
  // The whole buffer starts as `fill`, so the data needs no loop of its own; the header bytes are
  // written over it.
  std::vector<std::byte> request(kIcmpHeaderSize + dataSize, std::byte{fill});
  const auto put16 = [&](std::size_t at, std::uint16_t value) {
    request[at] = std::byte(value >> 8);
    request[at + 1] = std::byte(value & 0xFF);
  };
  request[0] = std::byte{kIcmpEchoRequest};
  request[1] = std::byte{0};
  // The checksum field must be zero while the checksum is taken over the whole request, data
  // included; it is written last.
  put16(2, 0);
  put16(4, identifier);
  put16(6, sequence);
  put16(2, InternetChecksum(request));
  return request;
}

std::optional<EchoAnswer> ReadDatagramReply(Bytes message, std::uint32_t source,
                                            const EchoProbeKey& probe) {
  const auto icmp = IcmpAt(message, 0);
  // IcmpAt succeeding means at least 8 bytes, so the dataSize below cannot wrap.
  if (!icmp || icmp->type != kIcmpEchoReply || icmp->sequence != probe.sequence) return {};
  if (probe.checkIdentifier && icmp->identifier != probe.identifier) return {};
  if (source != probe.target) return {};
  return EchoAnswer{EchoAnswer::Kind::kEchoReply, source, icmp->type, icmp->code,
                    message.size() - kIcmpHeaderSize};
}

// Returns nothing as soon as any record is malformed, not just when no record matches.
std::optional<EchoAnswer> ReadErrorQueue(Bytes payload, Bytes control, const EchoProbeKey& probe) {
  // The request the error is about: an earlier probe's late error is not this probe's answer.
  const auto request = IcmpAt(payload, 0);
  if (!request || !IsOurRequest(*request, probe)) return {};

  // The control records: size_t length (header included), int level, int type, then the data,
  // each record starting at a multiple of the size of a size_t.
  constexpr std::size_t kAlign = sizeof(std::size_t);
  // On 64-bit Linux kHeader is 8 + 2 * 4 = 16 and kAlign is 8.
  constexpr std::size_t kHeader = sizeof(std::size_t) + 2 * sizeof(int);
  std::size_t at = 0;
  // The check at the end of each pass keeps `at` within the control bytes, so this subtraction
  // cannot wrap.
  while (control.size() - at >= kHeader) {
    const auto length = NativeAt<std::size_t>(control, at);
    const auto level = NativeAt<int>(control, at + sizeof(std::size_t));
    const auto type = NativeAt<int>(control, at + sizeof(std::size_t) + sizeof(int));
    if (!length || !level || !type || *length < kHeader || *length > control.size() - at) return {};
    const Bytes data = control.subspan(at + kHeader, *length - kHeader);
    if (*level == errqueue::kLevelIp && *type == errqueue::kTypeRecvErr) {
      // Offsets within sock_extended_err: a 4-byte errno, then the origin at 4, type at 5 and code
      // at 6.
      const auto origin = U8At(data, 4), icmpType = U8At(data, 5), icmpCode = U8At(data, 6);
      if (!origin || !icmpType || !icmpCode || data.size() < errqueue::kExtendedErrSize) return {};
      // A local error carries no address, so `from` stays 0.
      if (*origin == errqueue::kOriginLocal)
        return EchoAnswer{EchoAnswer::Kind::kLocalError, 0, *icmpType, *icmpCode, 0};
      // Only unreachable or time exceeded from an ICMP origin counts; any other origin or type
      // gives nothing.
      if (*origin != errqueue::kOriginIcmp || !IsIcmpError(*icmpType)) return {};
      // The offender: a sockaddr_in right after the extended error.
      const Bytes offender = data.subspan(errqueue::kExtendedErrSize);
      // sockaddr_in: family in native order at 0, port at 2, address in network order at 4.
      const auto family = NativeAt<std::uint16_t>(offender, 0);
      const auto address = Be32At(offender, 4);
      if (!family || *family != errqueue::kFamilyInet || !address) return {};
      return EchoAnswer{EchoAnswer::Kind::kIcmpError, *address, *icmpType, *icmpCode, 0};
    }
    // The next record starts at the length rounded up to kAlign: a length of 20 with kAlign 8
    // steps 24.
    const std::size_t next = (*length + kAlign - 1) / kAlign * kAlign;
    if (next > control.size() - at) break;
    at += next;
  }
  // Records other than SOL_IP/IP_RECVERR are stepped over; none left means not ours.
  return {};
}

std::optional<EchoAnswer> ReadRawPacket(Bytes packet, const EchoProbeKey& probe) {
  const auto ip = Ipv4At(packet, 0);
  if (!ip || ip->protocol != kProtocolIcmp) return {};
  const auto icmp = IcmpAt(packet, ip->length);
  if (!icmp) return {};
  if (icmp->type == kIcmpEchoReply) {
    // A raw socket sees every ICMP packet of the machine, so here the identifier is always
    // compared, and the reply must come from the target.
    if (icmp->identifier != probe.identifier || icmp->sequence != probe.sequence ||
        ip->source != probe.target)
      return {};
    // Echo data is what follows the IP header and the 8 ICMP bytes; IcmpAt succeeding keeps this
    // from wrapping.
    return EchoAnswer{EchoAnswer::Kind::kEchoReply, ip->source, icmp->type, icmp->code,
                      packet.size() - ip->length - kIcmpHeaderSize};
  }
  if (!IsIcmpError(icmp->type)) return {};
  // The error quotes the request's IP header and at least its first eight bytes.
  const std::size_t quoted = ip->length + kIcmpHeaderSize;
  const auto inner = Ipv4At(packet, quoted);
  // The quoted packet must be ICMP sent to this probe's target.
  if (!inner || inner->protocol != kProtocolIcmp || inner->destination != probe.target) return {};
  const auto request = IcmpAt(packet, quoted + inner->length);
  if (!request || !IsOurRequest(*request, probe)) return {};
  // `from` is the outer source: the node that sent the error, not the target.
  return EchoAnswer{EchoAnswer::Kind::kIcmpError, ip->source, icmp->type, icmp->code, 0};
}

}  // namespace kest
