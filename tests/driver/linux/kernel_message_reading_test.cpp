// The daemon's readers of what the kernel and clients send, fed bytes directly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_queue.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/linux/control_socket.h"
#include "driver/linux/netfilter_queue.h"
#include "driver/linux/sock_diag_transport.h"
#include "driver/linux/socket_close_watch.h"
#include "driver/logic/clock.h"
#include "driver/logic/control_dispatch.h"

namespace pylo {
namespace {

// Netlink messages laid one after another, each padded to four bytes.
class Messages {
 public:
  // Starts a message whose header claims `length` bytes (0: its real length, set by End).
  Messages& Begin(std::uint16_t type, std::uint32_t length = 0) {
    // Where this message starts, so that End can write its length back into the header.
    start_ = bytes_.size();
    claimed_ = length;
    // The header's length stays zero until End fills it in.
    nlmsghdr header{};
    header.nlmsg_type = type;
    Append(&header, sizeof header);
    return *this;
  }
  Messages& Append(const void* data, std::size_t size) {
    const auto* begin = static_cast<const std::byte*>(data);
    bytes_.insert(bytes_.end(), begin, begin + size);
    return *this;
  }
  Messages& Attribute(std::uint16_t type, const void* data, std::uint16_t size) {
    // nla_len counts the attribute header and the data but not the padding: three data bytes give
    // 7, and the buffer then grows to the next multiple of four.
    nlattr attribute{static_cast<std::uint16_t>(NLA_HDRLEN + size), type};
    Append(&attribute, sizeof attribute).Append(data, size);
    bytes_.resize((bytes_.size() + 3) & ~std::size_t{3});
    return *this;
  }
  Messages& End() {
    // A claimed length set in Begin replaces the real one, to build headers that lie about their
    // size.
    const std::uint32_t length =
        claimed_ ? claimed_ : static_cast<std::uint32_t>(bytes_.size() - start_);
    // nlmsg_len is the header's first field, so it sits at the message's start.
    std::memcpy(bytes_.data() + start_, &length, sizeof length);
    // Padding follows the message, so a next Begin starts on a four-byte boundary.
    bytes_.resize((bytes_.size() + 3) & ~std::size_t{3});
    return *this;
  }
  ByteSpan Bytes() const { return bytes_; }
  // Readers that take a single message get it from the start of the buffer.
  const nlmsghdr* First() const { return reinterpret_cast<const nlmsghdr*>(bytes_.data()); }

 private:
  std::vector<std::byte> bytes_;  // the allocator aligns it for nlmsghdr
  std::size_t start_ = 0;
  std::uint32_t claimed_ = 0;
};

// Builds one AF_INET sock_diag message carrying an inode, the low cookie word and source port 80
// in network order.
Messages& DiagMessage(Messages& messages, std::uint16_t type, std::uint32_t inode,
                      std::uint32_t cookie) {
  inet_diag_msg diag{};
  diag.idiag_family = AF_INET;
  diag.idiag_inode = inode;
  diag.id.idiag_cookie[0] = cookie;
  diag.id.idiag_sport = htons(80);
  return messages.Begin(type).Append(&diag, sizeof diag).End();
}

TEST(KernelMessageReading, WholeMessagesStopAtOneThatDoesNotFit) {
  Messages fitting;
  // A three-byte body gives 19 bytes, padded to 20, followed by a bare 16-byte header: 36 bytes,
  // all of them whole messages.
  fitting.Begin(NLMSG_NOOP).Append("abc", 3).End().Begin(NLMSG_NOOP).End();
  EXPECT_EQ(WholeMessagesLength(fitting.Bytes()), fitting.Bytes().size());

  // A length past 2 GiB, which libmnl would read as negative, ends the run before it.
  Messages huge;
  huge.Begin(NLMSG_NOOP).End().Begin(NLMSG_NOOP, 0xFFFFFF3F).End();
  // Only the first message, one bare header, is counted.
  EXPECT_EQ(WholeMessagesLength(huge.Bytes()), sizeof(nlmsghdr));

  Messages tooShort;
  // A claimed length of 4 is shorter than the header itself, so nothing counts; neither do 8
  // bytes, too few for a header.
  tooShort.Begin(NLMSG_NOOP, 4).End();
  EXPECT_EQ(WholeMessagesLength(tooShort.Bytes()), 0u);
  EXPECT_EQ(WholeMessagesLength(tooShort.Bytes().first(8)), 0u);
}

TEST(KernelMessageReading, QueuedPacketTakesItsAttributes) {
  nfgenmsg family{};
  nfqnl_msg_packet_hdr header{};
  header.packet_id = htonl(42);
  header.hw_protocol = htons(0x0800);
  header.hook = 3;
  // Attribute values arrive in network order; the reader hands them back in host order, as 42, 7
  // and 1500 show.
  const std::uint32_t in = htonl(7), capLength = htonl(1500);
  const std::uint8_t payload[] = {0x45, 0, 0, 20};
  Messages messages;
  messages.Begin((NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_PACKET)
      .Append(&family, sizeof family)
      .Attribute(NFQA_PACKET_HDR, &header, sizeof header)
      .Attribute(NFQA_IFINDEX_INDEV, &in, sizeof in)
      .Attribute(NFQA_CAP_LEN, &capLength, sizeof capLength)
      .Attribute(NFQA_PAYLOAD, payload, sizeof payload)
      .End();
  const auto packet = ReadQueuedPacket(messages.First());
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->id, 42u);
  EXPECT_EQ(packet->protocol, 0x0800);
  EXPECT_EQ(packet->hook, 3);
  EXPECT_EQ(packet->inInterface, 7u);
  // No outgoing-interface attribute was sent, so it reads as 0.
  EXPECT_EQ(packet->outInterface, 0u);
  EXPECT_EQ(packet->length, 1500u);
  // headers holds the payload attribute's bytes.
  ASSERT_EQ(packet->headers.size(), sizeof payload);
  EXPECT_EQ(std::to_integer<int>(packet->headers[0]), 0x45);
}

TEST(KernelMessageReading, QueuedPacketNeedsAWholePacketHeader) {
  nfgenmsg family{};
  const std::uint8_t shortHeader[3] = {};
  Messages messages;
  messages.Begin((NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_PACKET)
      .Append(&family, sizeof family)
      .Attribute(NFQA_PACKET_HDR, shortHeader, sizeof shortHeader)
      .End();
  // A three-byte NFQA_PACKET_HDR is shorter than nfqnl_msg_packet_hdr, so no packet is read.
  EXPECT_FALSE(ReadQueuedPacket(messages.First()));
}

TEST(KernelMessageReading, AnAttributeRunningPastTheMessageIsNotRead) {
  nfgenmsg family{};
  nfqnl_msg_packet_hdr header{};
  header.packet_id = htonl(5);
  const std::uint8_t payload[5] = {0x45, 1, 2, 3, 4};
  Messages messages;
  messages.Begin((NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_PACKET)
      .Append(&family, sizeof family)
      .Attribute(NFQA_PACKET_HDR, &header, sizeof header)
      .Attribute(NFQA_PAYLOAD, payload, sizeof payload)
      .End();
  // The message ends one byte before its payload attribute does, inside the padding.
  std::vector<std::byte> bytes(messages.Bytes().begin(), messages.Bytes().end());
  // The five-byte payload's attribute claims 9 bytes and is padded to 12; taking 4 off the message
  // leaves 8 of those bytes, one short.
  const auto length = static_cast<std::uint32_t>(bytes.size() - 4);
  std::memcpy(bytes.data(), &length, sizeof length);
  const auto packet = ReadQueuedPacket(reinterpret_cast<const nlmsghdr*>(bytes.data()));
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->id, 5u);
  // The packet header is still read; only the payload that would run past the message is dropped.
  EXPECT_TRUE(packet->headers.empty());
}

TEST(KernelMessageReading, DumpReadsSocketsUntilDoneOrError) {
  // The map is filled across calls, keyed by inode.
  std::unordered_map<std::uint32_t, SocketState> sockets;
  Messages more;
  DiagMessage(more, SOCK_DIAG_BY_FAMILY, 11, 1);
  DiagMessage(more, SOCK_DIAG_BY_FAMILY, 0, 2);  // a request socket: no inode, passed over
  // Without an NLMSG_DONE at the end, the run reads as unfinished: kMore.
  EXPECT_EQ(ReadDumpMessages(more.Bytes(), 6, sockets), DumpRead::kMore);
  Messages done;
  DiagMessage(done, SOCK_DIAG_BY_FAMILY, 12, 3).Begin(NLMSG_DONE).End();
  EXPECT_EQ(ReadDumpMessages(done.Bytes(), 6, sockets), DumpRead::kDone);
  // Inodes 11 and 12 come from the two calls; the zero inode added nothing.
  ASSERT_EQ(sockets.size(), 2u);
  EXPECT_EQ(sockets.at(11).localPort, htons(80));
  EXPECT_EQ(sockets.at(12).cookie[0], 3u);

  Messages error;
  error.Begin(NLMSG_ERROR).End();
  // An NLMSG_ERROR fails the dump.
  EXPECT_EQ(ReadDumpMessages(error.Bytes(), 6, sockets), DumpRead::kFailed);
  Messages overlong;
  overlong.Begin(SOCK_DIAG_BY_FAMILY, 4096).End();
  // A header claiming 4096 bytes with only its own 16 present fails the dump rather than just
  // ending the run.
  EXPECT_EQ(ReadDumpMessages(overlong.Bytes(), 6, sockets), DumpRead::kFailed);
}

TEST(KernelMessageReading, LookUpAnswerAndAcknowledgement) {
  Messages answer;
  DiagMessage(answer, SOCK_DIAG_BY_FAMILY, 5, 9);
  // The protocol passed in is put into the answer, here 17.
  const auto found = ReadLookUpAnswer(answer.Bytes(), 17);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->inode, 5u);
  EXPECT_EQ(found->protocol, 17);
  // Eight bytes after the header are too few for an inet_diag_msg, so there is no answer.
  EXPECT_FALSE(ReadLookUpAnswer(answer.Bytes().first(sizeof(nlmsghdr) + 8), 17));
  Messages requestSocket;
  DiagMessage(requestSocket, SOCK_DIAG_BY_FAMILY, 0, 9);
  // An inode of zero gives no answer either.
  EXPECT_FALSE(ReadLookUpAnswer(requestSocket.Bytes(), 6));

  nlmsgerr refused{};
  refused.error = -2;
  Messages acknowledgement;
  acknowledgement.Begin(NLMSG_ERROR).Append(&refused, sizeof refused).End();
  // The acknowledgement's error number comes back as the kernel sent it.
  EXPECT_EQ(ReadAcknowledgement(acknowledgement.Bytes()), -2);
  // Two bytes after the header cannot hold the error field, so there is no acknowledgement.
  EXPECT_FALSE(ReadAcknowledgement(acknowledgement.Bytes().first(sizeof(nlmsghdr) + 2)));
}

// An address from its sixteen bytes in text, as inet_pton reads it.
DiagAddress Address6(const char* text) {
  DiagAddress address{};
  EXPECT_EQ(inet_pton(AF_INET6, text, address.data()), 1) << text;
  return address;
}

// The IPv4 address in network order, as s_addr holds it.
std::uint32_t Address4(const char* text) {
  in_addr address{};
  EXPECT_EQ(inet_pton(AF_INET, text, &address), 1) << text;
  return address.s_addr;
}

// Only ::ffff:a.b.c.d and the unspecified address carry IPv4; every other form, however close, is
// a real IPv6 address.
TEST(KernelMessageReading, AnIpv6AddressCarriesIpv4OnlyMappedOrUnspecified) {
  const struct {
    const char* address;
    std::optional<const char*> carried;
  } cases[] = {
      {"::ffff:10.1.2.3", "10.1.2.3"},
      {"::ffff:0.0.0.0", "0.0.0.0"},
      {"::", "0.0.0.0"},  // bound to any address: takes IPv4 to any address too
      {"::1", std::nullopt},
      {"::10.1.2.3", std::nullopt},  // the old IPv4-compatible form is a real IPv6 address
      {"::1:ffff:10.1.2.3", std::nullopt},
      {"64:ff9b::10.1.2.3", std::nullopt},
      {"2001:db8::ffff:a01:203", std::nullopt},
      {"ffff::", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.address);
    const auto carried = CarriedIpv4(Address6(test.address));
    // Presence is compared first, so the value is only read when both sides have one.
    ASSERT_EQ(carried.has_value(), test.carried.has_value());
    if (carried) EXPECT_EQ(*carried, Address4(*test.carried));
  }
}

// One socket's description as the kernel sends it, with INET_DIAG_SKV6ONLY when asked.
Messages SocketMessage(std::uint8_t family, const DiagAddress& source,
                       const DiagAddress& destination, std::optional<std::uint8_t> v6Only = {}) {
  inet_diag_msg diag{};
  diag.idiag_family = family;
  diag.idiag_state = 7;
  diag.idiag_inode = 77;
  diag.id.idiag_sport = htons(5353);
  diag.id.idiag_dport = htons(53);
  std::memcpy(diag.id.idiag_src, source.data(), sizeof diag.id.idiag_src);
  std::memcpy(diag.id.idiag_dst, destination.data(), sizeof diag.id.idiag_dst);
  diag.id.idiag_cookie[0] = 0x1234;
  diag.id.idiag_cookie[1] = 0x5678;
  Messages message;
  message.Begin(SOCK_DIAG_BY_FAMILY).Append(&diag, sizeof diag);
  const std::uint8_t shutdown = 0;
  // INET_DIAG_SHUTDOWN always comes first and takes 8 bytes with its padding, so an
  // INET_DIAG_SKV6ONLY attribute starts 8 bytes after it.
  message.Attribute(INET_DIAG_SHUTDOWN, &shutdown, 1);
  if (v6Only) message.Attribute(INET_DIAG_SKV6ONLY, &*v6Only, 1);
  // End returns a reference to the builder, so the builder is moved out rather than copied.
  return std::move(message.End());
}

TEST(KernelMessageReading, SocketsThatCarryIpv4AreReadWithIpv4Addresses) {
  // The unspecified address ::, with all sixteen bytes zero.
  const DiagAddress any{};
  // An AF_INET6 socket is read only when both of its ends carry IPv4 and, when bound to the
  // unspecified address, it was not made IPv6-only; a mapped end facing a real IPv6 peer gives
  // nothing. IPv4 ends fill the first four of the sixteen bytes, with the rest zero.
  const struct {
    const char* what;
    std::uint8_t family;
    DiagAddress source, destination;
    std::optional<std::uint8_t> v6Only;
    std::optional<std::pair<const char*, const char*>> ends;  // nothing: no answer
  } cases[] = {
      {"IPv4",
       AF_INET,
       {Address4("10.0.0.1")},
       {Address4("10.0.0.2")},
       {},
       {{"10.0.0.1", "10.0.0.2"}}},
      {"v4-mapped connection",
       AF_INET6,
       Address6("::ffff:10.0.0.1"),
       Address6("::ffff:10.0.0.2"),
       {},
       {{"10.0.0.1", "10.0.0.2"}}},
      {"dual-stack socket on [::]", AF_INET6, any, any, 0, {{"0.0.0.0", "0.0.0.0"}}},
      {"bound to a v4-mapped address",
       AF_INET6,
       Address6("::ffff:10.0.0.1"),
       any,
       0,
       {{"10.0.0.1", "0.0.0.0"}}},
      {"IPV6_V6ONLY on [::]", AF_INET6, any, any, 1, std::nullopt},
      {"IPv6 loopback", AF_INET6, Address6("::1"), Address6("::1"), {}, std::nullopt},
      {"IPv6 listener", AF_INET6, Address6("2001:db8::1"), any, 0, std::nullopt},
      {"mapped to a real IPv6 peer",
       AF_INET6,
       Address6("::ffff:10.0.0.1"),
       Address6("2001:db8::2"),
       {},
       std::nullopt},
      {"another family", AF_UNIX, any, any, {}, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const Messages message = SocketMessage(test.family, test.source, test.destination, test.v6Only);
    // The single-socket reader and the dump reader must agree in every case.
    const auto answer = ReadLookUpAnswer(message.Bytes(), 17);
    std::unordered_map<std::uint32_t, SocketState> dumped;
    ReadDumpMessages(message.Bytes(), 17, dumped);
    ASSERT_EQ(answer.has_value(), test.ends.has_value());
    ASSERT_EQ(dumped.size(), test.ends ? 1u : 0u);
    if (!answer) continue;
    // Both readings turn the ends into IPv4 addresses but keep the family the kernel gave.
    for (const SocketState& socket : {*answer, dumped.at(77)}) {
      EXPECT_EQ(socket.family, test.family);
      EXPECT_EQ(socket.localAddress, Address4(test.ends->first));
      EXPECT_EQ(socket.remoteAddress, Address4(test.ends->second));
      EXPECT_EQ(socket.localPort, htons(5353));
      // Cookie joins the two words with the second one high: 0x5678 << 32 | 0x1234.
      EXPECT_EQ(socket.Cookie(), 0x5678'0000'1234u);
      // A refusal names it as the kernel has it.
      const inet_diag_req_v2 refusal = DestroyRequest(socket);
      EXPECT_EQ(refusal.sdiag_family, test.family);
      EXPECT_EQ(std::memcmp(refusal.id.idiag_src, test.source.data(), 16), 0);
      EXPECT_EQ(std::memcmp(refusal.id.idiag_dst, test.destination.data(), 16), 0);
      EXPECT_EQ(refusal.id.idiag_sport, htons(5353));
      EXPECT_EQ(refusal.id.idiag_cookie[0], 0x1234u);
      EXPECT_EQ(refusal.id.idiag_cookie[1], 0x5678u);
    }
  }
}

TEST(KernelMessageReading, AnIpv6AnswerWithBrokenAttributesIsNoAnswer) {
  const DiagAddress any{};
  const Messages whole = SocketMessage(AF_INET6, any, any, 0);
  // Attributes begin right after the header and the socket description.
  const std::size_t attributesAt = NLMSG_HDRLEN + sizeof(inet_diag_msg);
  // The first attribute is INET_DIAG_SHUTDOWN; the second, INET_DIAG_SKV6ONLY, sits 8 bytes later.
  // A claimed length of 9 for the second runs past its 5 real bytes and padding, beyond the
  // message's end.
  const struct {
    const char* what;
    std::size_t at;  // the first attribute's length field
    std::uint16_t length;
  } cases[] = {
      {"runs past the message", attributesAt, 200},
      {"shorter than its header", attributesAt, 2},
      {"the second runs past the message", attributesAt + 8, 9},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<std::byte> bytes(whole.Bytes().begin(), whole.Bytes().end());
    std::memcpy(bytes.data() + test.at, &test.length, sizeof test.length);
    EXPECT_FALSE(ReadLookUpAnswer(bytes, 17));
    std::unordered_map<std::uint32_t, SocketState> dumped;
    // A broken message is passed over rather than failing the dump: the run goes on but stores
    // nothing.
    EXPECT_EQ(ReadDumpMessages(bytes, 17, dumped), DumpRead::kMore);
    EXPECT_TRUE(dumped.empty());
  }
  // A message that claims less than its socket's description holds is not read past its end.
  std::vector<std::byte> cut(whole.Bytes().begin(), whole.Bytes().end());
  // Four bytes short of the header plus inet_diag_msg.
  const std::uint32_t claimed = NLMSG_LENGTH(sizeof(inet_diag_msg)) - 4;
  std::memcpy(cut.data(), &claimed, sizeof claimed);
  EXPECT_FALSE(ReadLookUpAnswer(cut, 17));
}

TEST(KernelMessageReading, LookUpsNameTheFlowInAfInetForm) {
  const std::uint32_t local = Address4("10.0.0.1"), remote = Address4("10.0.0.2");
  const struct {
    std::uint8_t family, protocol;
    DiagAddress source, destination;
    std::uint16_t sourcePort, destinationPort;
  } cases[] = {
      {AF_INET, IPPROTO_TCP, {local}, {remote}, htons(40000), htons(80)},
      // UDP takes the peer's end first.
      {AF_INET, IPPROTO_UDP, {remote}, {local}, htons(80), htons(40000)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.family) + "/" + std::to_string(test.protocol));
    const inet_diag_req_v2 request =
        LookUpRequest(test.protocol, local, htons(40000), remote, htons(80));
    EXPECT_EQ(request.sdiag_family, test.family);
    EXPECT_EQ(request.sdiag_protocol, test.protocol);
    EXPECT_EQ(std::memcmp(request.id.idiag_src, test.source.data(), 16), 0);
    EXPECT_EQ(std::memcmp(request.id.idiag_dst, test.destination.data(), 16), 0);
    EXPECT_EQ(request.id.idiag_sport, test.sourcePort);
    EXPECT_EQ(request.id.idiag_dport, test.destinationPort);
    // INET_DIAG_NOCOOKIE tells the kernel not to match on a cookie.
    EXPECT_EQ(request.id.idiag_cookie[0], INET_DIAG_NOCOOKIE);
  }
  // A socket known only by its IPv4 ends is refused as AF_INET.
  const inet_diag_req_v2 refusal = DestroyRequest(
      Ipv4SocketState(IPPROTO_TCP, local, htons(40000), remote, htons(80), 0x2'0000'0001));
  EXPECT_EQ(refusal.sdiag_family, AF_INET);
  // IPv4 ends sit in the first word of each sixteen-byte address.
  const DiagAddress source{local}, destination{remote};
  EXPECT_EQ(std::memcmp(refusal.id.idiag_src, source.data(), 16), 0);
  EXPECT_EQ(std::memcmp(refusal.id.idiag_dst, destination.data(), 16), 0);
  EXPECT_EQ(refusal.id.idiag_cookie[0], 1u);
  EXPECT_EQ(refusal.id.idiag_cookie[1], 2u);
}

TEST(KernelMessageReading, CloseNoticesStopAtAMessageThatDoesNotFit) {
  Messages messages;
  DiagMessage(messages, SOCK_DIAG_BY_FAMILY, 1, 21);
  DiagMessage(messages, NLMSG_NOOP, 2, 22);  // not a notice
  DiagMessage(messages, SOCK_DIAG_BY_FAMILY, 3, 23);
  // A length of 0x80000000 ends the reading there, after 21 and 23 have already been passed on.
  messages.Begin(SOCK_DIAG_BY_FAMILY, 0x80000000u).End();
  DiagMessage(messages, SOCK_DIAG_BY_FAMILY, 4, 24);  // behind the bad one: never read
  std::vector<std::uint64_t> cookies;
  // The callback gets each notice's cookie; the NOOP message between them is skipped.
  ReadCloseNotices(messages.Bytes(), [&](std::uint64_t cookie) { cookies.push_back(cookie); });
  EXPECT_EQ(cookies, (std::vector<std::uint64_t>{21, 23}));
}

// A transport that knows no socket: the control test needs only a core to answer.
class NoTransport final : public Transport {
 public:
  std::optional<AddressInfo> QueryAddress(std::uint32_t) override { return std::nullopt; }
  std::optional<std::uint32_t> QueryState(std::uint32_t) override { return std::nullopt; }
  bool Abort(std::uint32_t) override { return false; }
};

TEST(KernelMessageReading, ControlMessageNeedsItsHeader) {
  SteppingClock clock;
  NoTransport transport;
  DriverCore core(clock, transport);
  // A request begins with an eight-byte header of two little-endian words; seven bytes are
  // refused.
  std::vector<std::byte> request(8);
  EXPECT_FALSE(AnswerControlMessage(core, ByteSpan(request).first(7)));

  StoreLe<std::uint32_t>(request, 0, kIoctlGetMode);
  // The second word is passed to DispatchControl as its last argument, here 64.
  StoreLe<std::uint32_t>(request, 4, 64);
  const auto reply = AnswerControlMessage(core, request);
  ASSERT_TRUE(reply);
  const auto expected = DispatchControl(core, kIoctlGetMode, {}, 64);
  // The reply is a four-byte little-endian length followed by exactly what DispatchControl
  // returns.
  ASSERT_EQ(reply->size(), 4 + expected.size());
  EXPECT_EQ(*LoadLe<std::uint32_t>(*reply, 0), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reply->begin() + 4));
}

}  // namespace
}  // namespace pylo
