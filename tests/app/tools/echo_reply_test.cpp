/*
 * Tests the reading of ICMP echo traffic from byte messages built by hand. The builders assemble
 * big-endian ICMP and IPv4 headers, router errors quoting the request sent, and kernel control
 * records in host byte order. Each test feeds one of three readers: datagram replies, the socket
 * error queue, or whole raw packets. It checks that only answers matching the probe (target,
 * identifier, sequence) are accepted, with their kind and source. Cut truncates any message, so
 * each length check can be reached.
 */
#include "app/tools/echo_reply.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kest {
namespace {

using Bytes = std::vector<std::byte>;

constexpr std::uint32_t kUs = 0x0A000102;      // 10.0.1.2
constexpr std::uint32_t kRouter = 0x0A000101;  // 10.0.1.1
constexpr std::uint32_t kTarget = 0x0A000202;  // 10.0.2.2
// The probe sent to kTarget with identifier 0x1234 and sequence 7. The last field turns the
// identifier comparison on; the datagram and error-queue tests switch it off.
constexpr EchoProbeKey kProbe{kTarget, 0x1234, 7, true};

// Writes in network order, high byte first: Be16(b, 0x1234) appends 0x12 then 0x34.
void Be16(Bytes& b, std::uint16_t v) { b.insert(b.end(), {std::byte(v >> 8), std::byte(v)}); }
void Be32(Bytes& b, std::uint32_t v) {
  Be16(b, static_cast<std::uint16_t>(v >> 16));
  Be16(b, static_cast<std::uint16_t>(v));
}
// Copies a value's bytes in host order, the way control records and sock_extended_err are laid
// out.
template <typename T>
void Native(Bytes& b, T v) {
  std::byte raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  b.insert(b.end(), raw, raw + sizeof(T));
}

// An ICMP message: type, code, checksum (left 0), identifier, sequence, then the data.
Bytes Icmp(std::uint8_t type, std::uint16_t id, std::uint16_t seq, std::size_t data = 0) {
  // Type 0 is an echo reply and 8 an echo request. The checksum stays zero, and the readers still
  // accept these messages.
  Bytes b{std::byte{type}, std::byte{0}, std::byte{0}, std::byte{0}};
  Be16(b, id);
  Be16(b, seq);
  // The data bytes follow the 8-byte header, so a message with 56 bytes of data is 64 bytes long.
  b.insert(b.end(), data, std::byte{0xAA});
  return b;
}

// A 20-byte IPv4 header (version 4, length 5 words, protocol ICMP) before `payload`.
Bytes Ip(std::uint32_t from, std::uint32_t to, const Bytes& payload, std::uint8_t protocol = 1) {
  // 0x45 packs version 4 with a header length of 5 four-byte words, that is 20 bytes. The
  // header-length test rewrites this byte.
  Bytes b{std::byte{0x45}, std::byte{0}};
  Be16(b, static_cast<std::uint16_t>(20 + payload.size()));
  Be32(b, 0);  // identification, fragment
  // Time to live 64, then the protocol, then a zero checksum.
  b.insert(b.end(), {std::byte{64}, std::byte{protocol}, std::byte{0}, std::byte{0}});
  Be32(b, from);
  Be32(b, to);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// A router's error quoting our request: its IP header and the request's first eight bytes.
Bytes IcmpError(std::uint8_t type, std::uint32_t quotedTo, const Bytes& quotedIcmp) {
  // The error's own header has identifier and sequence zero, so the probe can only be matched
  // through the quoted request after it.
  Bytes error = Icmp(type, 0, 0);
  // The quoted header runs from kUs to quotedTo. Another destination makes an error about a packet
  // sent to another host.
  Bytes quoted = Ip(kUs, quotedTo, quotedIcmp);
  error.insert(error.end(), quoted.begin(), quoted.end());
  return error;
}

// One control record as the kernel lays it out: size_t length, int level, int type, the data,
// padded to the next multiple of a size_t.
Bytes Cmsg(int level, int type, const Bytes& data) {
  Bytes b;
  // The length counts the header (a size_t and two ints) and the data but not the padding. The
  // reader must round up to step to the next record.
  Native<std::size_t>(b, sizeof(std::size_t) + 2 * sizeof(int) + data.size());
  Native<int>(b, level);
  Native<int>(b, type);
  b.insert(b.end(), data.begin(), data.end());
  while (b.size() % sizeof(std::size_t) != 0) b.push_back(std::byte{0});
  return b;
}

// sock_extended_err (errno, origin, type, code, pad, info, data) and the offender after it.
Bytes ExtendedErr(std::uint8_t origin, std::uint8_t type, std::uint32_t offender,
                  std::uint16_t family = 2) {
  Bytes b;
  Native<std::uint32_t>(b, 113);  // EHOSTUNREACH
  // Origin, ICMP type, code and a pad byte. In these tests origin 2 yields kIcmpError and origin 1
  // kLocalError.
  b.insert(b.end(), {std::byte{origin}, std::byte{type}, std::byte{0}, std::byte{0}});
  Native<std::uint32_t>(b, 0);
  Native<std::uint32_t>(b, 0);
  // The offender follows as a 16-byte socket address: family in host order, port and address in
  // network order, then eight zero bytes. The default family is the one ReadErrorQueue accepts.
  Native<std::uint16_t>(b, family);  // sockaddr_in: family, port, address, zero
  Be16(b, 0);
  Be32(b, offender);
  b.insert(b.end(), 8, std::byte{0});
  return b;
}

// Truncates a copy; a larger size would zero-pad it instead.
Bytes Cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

// EchoRequest(identifier, sequence, data size, fill) gives the 8-byte header plus 56 fill bytes,
// 64 in all. Byte 4 starts the identifier and byte 7 ends the sequence.
TEST(EchoRequestBytes, ChecksumAndFields) {
  const Bytes request = EchoRequest(0x1234, 7, 56, 0xAA);
  ASSERT_EQ(request.size(), 64u);
  EXPECT_EQ(request[0], std::byte{8});
  EXPECT_EQ(request[4], std::byte{0x12});
  EXPECT_EQ(request[7], std::byte{7});
  EXPECT_EQ(request[63], std::byte{0xAA});
  EXPECT_EQ(InternetChecksum(request), 0);  // a correct checksum sums to zero
  // The RFC 1071 example.
  const Bytes example{std::byte{0x00}, std::byte{0x01}, std::byte{0xF2}, std::byte{0x03},
                      std::byte{0xF4}, std::byte{0xF5}, std::byte{0xF6}, std::byte{0xF7}};
  // 0x0001 + 0xF203 + 0xF4F5 + 0xF6F7 = 0x2DDF0, and folding the carry gives 0xDDF2. The checksum
  // is its complement.
  EXPECT_EQ(InternetChecksum(example), static_cast<std::uint16_t>(~0xDDF2));
}

// ReadDatagramReply gets the ICMP message without its IP header, plus the source address. It
// accepts only an echo reply from the target with the probe's sequence, and reports the data
// length after the 8-byte header.
TEST(DatagramReply, OnlyThisProbesReplyFromTheTarget) {
  const struct {
    const char* why;
    Bytes message;
    std::uint32_t source;
    bool ours;
  } kCases[] = {
      {"the target's reply", Icmp(0, 0x9999, 7, 56), kTarget, true},
      {"a reply to an earlier probe", Icmp(0, 0x9999, 6, 56), kTarget, false},
      {"from another address", Icmp(0, 0x9999, 7, 56), kRouter, false},
      {"not an echo reply", Icmp(8, 0x9999, 7, 56), kTarget, false},
      {"shorter than a header", Cut(Icmp(0, 0x9999, 7), 7), kTarget, false},
  };
  // The kernel sets a datagram socket's identifier: it is not compared there.
  EchoProbeKey probe = kProbe;
  // With the check off, identifier 0x9999 in each case does not matter.
  probe.checkIdentifier = false;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const auto answer = ReadDatagramReply(c.message, c.source, probe);
    ASSERT_EQ(answer.has_value(), c.ours);
    if (!answer) continue;
    EXPECT_EQ(answer->kind, EchoAnswer::Kind::kEchoReply);
    EXPECT_EQ(answer->from, kTarget);
    EXPECT_EQ(answer->dataSize, 56u);
  }
}

// ReadErrorQueue gets the returned request as payload and the control data read with it. It finds
// the extended error record, checks that the payload is this probe's request, and takes the
// offender as the answer's source.
TEST(ErrorQueue, RoutersErrorsAboutThisProbe) {
  const Bytes request = Icmp(8, 0x1234, 7, 56);
  // A level 0, type 11 record holding an error of origin 2 and ICMP type 11 from kRouter.
  const Bytes timeExceeded = Cmsg(0, 11, ExtendedErr(2, 11, kRouter));
  EchoProbeKey probe = kProbe;
  probe.checkIdentifier = false;

  const auto answer = ReadErrorQueue(request, timeExceeded, probe);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, EchoAnswer::Kind::kIcmpError);
  EXPECT_EQ(answer->from, kRouter);
  EXPECT_EQ(answer->icmpType, 11);

  // Another record first (a time-to-live report, say) is stepped over.
  Bytes two = Cmsg(0, 2, {std::byte{64}, std::byte{0}, std::byte{0}, std::byte{0}});
  two.insert(two.end(), timeExceeded.begin(), timeExceeded.end());
  EXPECT_TRUE(ReadErrorQueue(request, two, probe));

  // Origin 1 with family 0 and offender 0 still gives an answer, so a local error needs no
  // offender address.
  const auto local = ReadErrorQueue(request, Cmsg(0, 11, ExtendedErr(1, 0, 0, 0)), probe);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->kind, EchoAnswer::Kind::kLocalError);

  // Each case breaks one check: the sequence, or the payload's length or type. Others drop or
  // truncate records, or give a length running past the data. The rest give an extended error
  // under its 16 bytes, no room for the address, another family, a non-error ICMP type, or another
  // level.
  const struct {
    const char* why;
    Bytes payload, control;
  } kNotOurs[] = {
      {"an error about an earlier probe", Icmp(8, 0x1234, 6, 56), timeExceeded},
      {"a payload shorter than a header", Cut(request, 7), timeExceeded},
      {"a payload that is not our request", Icmp(0, 0x1234, 7, 56), timeExceeded},
      {"no control data", request, {}},
      {"a record cut in its header", request, Cut(timeExceeded, 10)},
      {"a record longer than the data", request, Cut(timeExceeded, timeExceeded.size() - 8)},
      {"an extended error cut short", request, Cmsg(0, 11, Cut(ExtendedErr(2, 11, kRouter), 12))},
      {"no offender address", request, Cmsg(0, 11, Cut(ExtendedErr(2, 11, kRouter), 16))},
      {"an offender of another family", request, Cmsg(0, 11, ExtendedErr(2, 11, kRouter, 10))},
      {"an ICMP message that is no error", request, Cmsg(0, 11, ExtendedErr(2, 5, kRouter))},
      {"another level's record", request, Cmsg(1, 11, ExtendedErr(2, 11, kRouter))},
  };
  for (const auto& c : kNotOurs) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(ReadErrorQueue(c.payload, c.control, probe));
  }
}

// ReadRawPacket gets whole IPv4 packets, and kProbe has the identifier check on. An error matches
// only when the quoted header goes to the target and the quoted echo carries our identifier and
// sequence.
TEST(RawPacket, EchoRepliesAndErrorsAboutThisProbe) {
  const Bytes ourRequest = Icmp(8, 0x1234, 7);
  // Cutting at 20 + 8 + 20 + 6 leaves the quoted echo without its sequence. A packet from kUs to
  // the target is our own request and no answer.
  const struct {
    const char* why;
    Bytes packet;
    std::optional<EchoAnswer::Kind> kind;
    std::uint32_t from;
  } kCases[] = {
      {"the target's reply", Ip(kTarget, kUs, Icmp(0, 0x1234, 7, 56)), EchoAnswer::Kind::kEchoReply,
       kTarget},
      {"a router's time exceeded", Ip(kRouter, kUs, IcmpError(11, kTarget, ourRequest)),
       EchoAnswer::Kind::kIcmpError, kRouter},
      {"a router's unreachable", Ip(kRouter, kUs, IcmpError(3, kTarget, ourRequest)),
       EchoAnswer::Kind::kIcmpError, kRouter},
      {"another program's reply", Ip(kTarget, kUs, Icmp(0, 0x4321, 7, 56)), std::nullopt, 0},
      {"a reply to an earlier probe", Ip(kTarget, kUs, Icmp(0, 0x1234, 6, 56)), std::nullopt, 0},
      {"a reply from another host", Ip(kRouter, kUs, Icmp(0, 0x1234, 7, 56)), std::nullopt, 0},
      {"an error about another probe", Ip(kRouter, kUs, IcmpError(11, kTarget, Icmp(8, 0x1234, 6))),
       std::nullopt, 0},
      {"an error about another program's echo",
       Ip(kRouter, kUs, IcmpError(11, kTarget, Icmp(8, 0x4321, 7))), std::nullopt, 0},
      {"an error about a packet to another host",
       Ip(kRouter, kUs, IcmpError(11, kRouter, ourRequest)), std::nullopt, 0},
      {"an error quoting too little",
       Cut(Ip(kRouter, kUs, IcmpError(11, kTarget, ourRequest)), 20 + 8 + 20 + 6), std::nullopt, 0},
      {"not ICMP", Ip(kTarget, kUs, Icmp(0, 0x1234, 7, 56), 17), std::nullopt, 0},
      {"a header shorter than its length says", Cut(Ip(kTarget, kUs, {}), 19), std::nullopt, 0},
      {"our own request seen on its way", Ip(kUs, kTarget, Icmp(8, 0x1234, 7, 56)), std::nullopt,
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const auto answer = ReadRawPacket(c.packet, kProbe);
    ASSERT_EQ(answer.has_value(), c.kind.has_value());
    if (!answer) continue;
    EXPECT_EQ(answer->kind, *c.kind);
    EXPECT_EQ(answer->from, c.from);
  }
}

// The header-length nibble, not a fixed 20, decides where the ICMP message starts.
TEST(RawPacket, HeaderLengthFieldIsHonoured) {
  // A header of 24 bytes (one word of options): the ICMP message starts after it.
  Bytes packet = Ip(kTarget, kUs, {});
  // 0x46 means 6 words, 24 bytes, so the four option bytes are stepped over.
  packet[0] = std::byte{0x46};
  packet.insert(packet.end(), 4, std::byte{1});  // the option word
  const Bytes reply = Icmp(0, 0x1234, 7, 56);
  packet.insert(packet.end(), reply.begin(), reply.end());
  const auto answer = ReadRawPacket(packet, kProbe);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dataSize, 56u);
  // A length below the minimum header is no packet.
  packet[0] = std::byte{0x44};
  // 0x44 means 4 words, 16 bytes, below the 20-byte minimum.
  EXPECT_FALSE(ReadRawPacket(packet, kProbe));
}

}  // namespace
}  // namespace kest
