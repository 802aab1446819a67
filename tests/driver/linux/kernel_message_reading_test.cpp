// The daemon's readers of what the kernel and clients send, fed bytes directly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_queue.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>

#include <cstring>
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
    start_ = bytes_.size();
    claimed_ = length;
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
    nlattr attribute{static_cast<std::uint16_t>(NLA_HDRLEN + size), type};
    Append(&attribute, sizeof attribute).Append(data, size);
    bytes_.resize((bytes_.size() + 3) & ~std::size_t{3});
    return *this;
  }
  Messages& End() {
    const std::uint32_t length =
        claimed_ ? claimed_ : static_cast<std::uint32_t>(bytes_.size() - start_);
    std::memcpy(bytes_.data() + start_, &length, sizeof length);
    bytes_.resize((bytes_.size() + 3) & ~std::size_t{3});
    return *this;
  }
  ByteSpan Bytes() const { return bytes_; }
  const nlmsghdr* First() const { return reinterpret_cast<const nlmsghdr*>(bytes_.data()); }

 private:
  std::vector<std::byte> bytes_;  // the allocator aligns it for nlmsghdr
  std::size_t start_ = 0;
  std::uint32_t claimed_ = 0;
};

Messages& DiagMessage(Messages& messages, std::uint16_t type, std::uint32_t inode,
                      std::uint32_t cookie) {
  inet_diag_msg diag{};
  diag.idiag_inode = inode;
  diag.id.idiag_cookie[0] = cookie;
  diag.id.idiag_sport = htons(80);
  return messages.Begin(type).Append(&diag, sizeof diag).End();
}

TEST(KernelMessageReading, WholeMessagesStopAtOneThatDoesNotFit) {
  Messages fitting;
  fitting.Begin(NLMSG_NOOP).Append("abc", 3).End().Begin(NLMSG_NOOP).End();
  EXPECT_EQ(WholeMessagesLength(fitting.Bytes()), fitting.Bytes().size());

  // A length past 2 GiB, which libmnl would read as negative, ends the run before it.
  Messages huge;
  huge.Begin(NLMSG_NOOP).End().Begin(NLMSG_NOOP, 0xFFFFFF3F).End();
  EXPECT_EQ(WholeMessagesLength(huge.Bytes()), sizeof(nlmsghdr));

  Messages tooShort;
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
  EXPECT_EQ(packet->outInterface, 0u);
  EXPECT_EQ(packet->length, 1500u);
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
  const auto length = static_cast<std::uint32_t>(bytes.size() - 4);
  std::memcpy(bytes.data(), &length, sizeof length);
  const auto packet = ReadQueuedPacket(reinterpret_cast<const nlmsghdr*>(bytes.data()));
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->id, 5u);
  EXPECT_TRUE(packet->headers.empty());
}

TEST(KernelMessageReading, DumpReadsSocketsUntilDoneOrError) {
  std::unordered_map<std::uint32_t, SocketState> sockets;
  Messages more;
  DiagMessage(more, SOCK_DIAG_BY_FAMILY, 11, 1);
  DiagMessage(more, SOCK_DIAG_BY_FAMILY, 0, 2);  // a request socket: no inode, passed over
  EXPECT_EQ(ReadDumpMessages(more.Bytes(), 6, sockets), DumpRead::kMore);
  Messages done;
  DiagMessage(done, SOCK_DIAG_BY_FAMILY, 12, 3).Begin(NLMSG_DONE).End();
  EXPECT_EQ(ReadDumpMessages(done.Bytes(), 6, sockets), DumpRead::kDone);
  ASSERT_EQ(sockets.size(), 2u);
  EXPECT_EQ(sockets.at(11).localPort, htons(80));
  EXPECT_EQ(sockets.at(12).cookie[0], 3u);

  Messages error;
  error.Begin(NLMSG_ERROR).End();
  EXPECT_EQ(ReadDumpMessages(error.Bytes(), 6, sockets), DumpRead::kFailed);
  Messages overlong;
  overlong.Begin(SOCK_DIAG_BY_FAMILY, 4096).End();
  EXPECT_EQ(ReadDumpMessages(overlong.Bytes(), 6, sockets), DumpRead::kFailed);
}

TEST(KernelMessageReading, LookUpAnswerAndAcknowledgement) {
  Messages answer;
  DiagMessage(answer, SOCK_DIAG_BY_FAMILY, 5, 9);
  const auto found = ReadLookUpAnswer(answer.Bytes(), 17);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->inode, 5u);
  EXPECT_EQ(found->protocol, 17);
  EXPECT_FALSE(ReadLookUpAnswer(answer.Bytes().first(sizeof(nlmsghdr) + 8), 17));
  Messages requestSocket;
  DiagMessage(requestSocket, SOCK_DIAG_BY_FAMILY, 0, 9);
  EXPECT_FALSE(ReadLookUpAnswer(requestSocket.Bytes(), 6));

  nlmsgerr refused{};
  refused.error = -2;
  Messages acknowledgement;
  acknowledgement.Begin(NLMSG_ERROR).Append(&refused, sizeof refused).End();
  EXPECT_EQ(ReadAcknowledgement(acknowledgement.Bytes()), -2);
  EXPECT_FALSE(ReadAcknowledgement(acknowledgement.Bytes().first(sizeof(nlmsghdr) + 2)));
}

TEST(KernelMessageReading, CloseNoticesStopAtAMessageThatDoesNotFit) {
  Messages messages;
  DiagMessage(messages, SOCK_DIAG_BY_FAMILY, 1, 21);
  DiagMessage(messages, NLMSG_NOOP, 2, 22);  // not a notice
  DiagMessage(messages, SOCK_DIAG_BY_FAMILY, 3, 23);
  messages.Begin(SOCK_DIAG_BY_FAMILY, 0x80000000u).End();
  DiagMessage(messages, SOCK_DIAG_BY_FAMILY, 4, 24);  // behind the bad one: never read
  std::vector<std::uint64_t> cookies;
  ReadCloseNotices(messages.Bytes(), [&](std::uint64_t cookie) { cookies.push_back(cookie); });
  EXPECT_EQ(cookies, (std::vector<std::uint64_t>{21, 23}));
}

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
  std::vector<std::byte> request(8);
  EXPECT_FALSE(AnswerControlMessage(core, ByteSpan(request).first(7)));

  StoreLe<std::uint32_t>(request, 0, kIoctlGetMode);
  StoreLe<std::uint32_t>(request, 4, 64);
  const auto reply = AnswerControlMessage(core, request);
  ASSERT_TRUE(reply);
  const auto expected = DispatchControl(core, kIoctlGetMode, {}, 64);
  ASSERT_EQ(reply->size(), 4 + expected.size());
  EXPECT_EQ(*LoadLe<std::uint32_t>(*reply, 0), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reply->begin() + 4));
}

}  // namespace
}  // namespace pylo
