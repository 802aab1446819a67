/*
 * Runs the frame inspector through a harness whose uploaded rules block TCP to local port 22, and
 * checks which frames reach the judge and how the inspector's counters move. Frames arrive by
 * three routes: one span with its length, a chain of buffers that is gathered into one frame, and
 * an indication whose data a transfer callback copies. Frames that are not IPv4, or that are
 * shorter than a link header, pass without being counted. IPv4 frames are counted with their full
 * length, and the IP part after the 14-byte link header goes to the judge.
 */
#include "driver/logic/packet_inspection.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/driver/logic/filter_harness.h"

namespace pylo::testing {
namespace {

// A harness that blocks TCP port 22 and passes the rest.
struct BlockingSsh : FilterHarness {
  // The rule sits in the TCP table (code 3), and its second condition is the local port. If Upload
  // refused these tables, every test below would run with no rules.
  BlockingSsh() {
    BlockTables tables;
    tables.tcp = {
        Rule{.protocol = 3, .action = kActionBlock, .ruleId = 1, .second = Single(Port(22))}};
    EXPECT_TRUE(Upload(tables));
  }
};

// ARP and IPv6 ether types pass even when aimed at port 22, and neither one moves the IPv4 frame
// count or the byte count.
TEST(PacketInspection, NonIpv4FramesPassUncounted) {
  BlockingSsh filter;
  EXPECT_TRUE(filter.Received({.destinationPort = 22, .etherType = 0x0806})) << "ARP";
  EXPECT_TRUE(filter.Received({.destinationPort = 22, .etherType = 0x86DD})) << "IPv6";
  const FrameCounters counters = filter.inspector.Counters();
  EXPECT_EQ(counters.ipv4Frames, 0u);
  EXPECT_EQ(counters.bytesReceived, 0u);
}

// Thirteen bytes is one short of the 14-byte link header, so both the span route and the chain
// route pass the frame without counting it.
TEST(PacketInspection, ThirteenByteFramePassesUncounted) {
  BlockingSsh filter;
  const Bytes frame = Frame({.destinationPort = 22});
  EXPECT_TRUE(
      filter.inspector.InspectFrame(ByteSpan(frame).first(13), 13, PacketDirection::kReceived));
  const std::vector<PacketBuffer> chain = {{ByteSpan(frame).first(13)}};
  EXPECT_TRUE(filter.inspector.InspectPacket(chain, PacketDirection::kSent));
  EXPECT_EQ(filter.inspector.Counters().ipv4Frames, 0u);
}

// The 64 bytes are 14 link + 20 IP + 20 TCP + 10 payload, and 54 is the same frame with no
// payload. Only the received frame matches the port 22 block, and both frames are counted as IPv4.
TEST(PacketInspection, CountsIpv4FramesByDirectionWithTheLinkHeader) {
  BlockingSsh filter;
  EXPECT_FALSE(filter.Received({.destinationPort = 22, .payload = 10}));  // 64 bytes
  EXPECT_TRUE(filter.Sent({.destinationPort = 80}));                      // 54 bytes
  const FrameCounters counters = filter.inspector.Counters();
  EXPECT_EQ(counters.bytesReceived, 64u);
  EXPECT_EQ(counters.bytesSent, 54u);
  EXPECT_EQ(counters.ipv4Frames, 2u);
  // The judge gets the length without the link header.
  EXPECT_EQ(Read(filter.counters.tcpBytesSent), 40u);
}

// Forty bytes leave 26 bytes of IP, short of the 34 that a TCP verdict needs. The frame is still
// counted as IPv4 with all 40 bytes, but it passes with no block.
TEST(PacketInspection, IpFrameTooShortForItsVerdictIsCountedThenPassed) {
  BlockingSsh filter;
  const Bytes frame = Frame({.destinationPort = 22});
  EXPECT_TRUE(
      filter.inspector.InspectFrame(ByteSpan(frame).first(40), 40, PacketDirection::kReceived));
  EXPECT_EQ(filter.inspector.Counters().ipv4Frames, 1u);
  EXPECT_EQ(filter.inspector.Counters().bytesReceived, 40u);
  EXPECT_EQ(Read(filter.counters.totalBlocked), 0u);
}

// The chain's cuts at 5, 25 and 36 split both the IP header and the port fields across buffers, so
// a block here shows that the gathered copy is judged like the contiguous frame.
TEST(PacketInspection, BufferChainsAreJudgedAsOneFrame) {
  BlockingSsh filter;
  const Bytes frame = Frame({.destinationPort = 22, .payload = 100});
  const ByteSpan bytes(frame);
  // Split inside the IP header and inside the TCP ports.
  const std::vector<PacketBuffer> chain = {
      {bytes.first(5)}, {bytes.subspan(5, 20)}, {bytes.subspan(25, 11)}, {bytes.subspan(36)}};
  EXPECT_FALSE(filter.inspector.InspectPacket(chain, PacketDirection::kReceived));
  EXPECT_EQ(filter.inspector.Counters().bytesReceived, frame.size());

  // A link header handed over as a prefix, as the netfilter hook does.
  const std::vector<PacketBuffer> ipOnly = {{bytes.subspan(14)}};
  // A separate 14-byte link header with an IP-only chain must reach the same block verdict.
  EXPECT_FALSE(filter.inspector.InspectPacket(ipOnly, PacketDirection::kReceived, bytes.first(14)));
}

// The second buffer has no address, so gathering stops after 30 bytes: 14 link bytes and 16 IP
// bytes, short of a 20-byte header. The judge therefore passes the frame, while the byte counter
// still records the whole frame size.
TEST(PacketInspection, CopyStopsAtABufferWithoutAnAddress) {
  BlockingSsh filter;
  const Bytes frame = Frame({.destinationPort = 22});
  const ByteSpan bytes(frame);
  const std::vector<PacketBuffer> chain = {{bytes.first(30)}, {bytes.subspan(30), false}};
  EXPECT_TRUE(filter.inspector.InspectPacket(chain, PacketDirection::kReceived));
  EXPECT_EQ(filter.inspector.Counters().ipv4Frames, 1u);
  EXPECT_EQ(filter.inspector.Counters().bytesReceived, frame.size());
  EXPECT_EQ(Read(filter.counters.totalBlocked), 0u);
}

// The link header comes apart from the IP data, and the completing callback copies as many data
// bytes as the buffer it is handed can hold.
TEST(PacketInspection, Indications) {
  const Bytes frame = Frame({.destinationPort = 22, .payload = 30});
  const ByteSpan header = ByteSpan(frame).first(14);
  const ByteSpan data = ByteSpan(frame).subspan(14);
  const auto dataSize = static_cast<std::uint32_t>(data.size());
  const TransferData completes = [&](MutableByteSpan into) -> std::optional<std::size_t> {
    std::copy(data.begin(), data.begin() + into.size(), into.begin());
    return into.size();
  };
  const TransferData pending = [](MutableByteSpan) -> std::optional<std::size_t> {
    return std::nullopt;
  };

  BlockingSsh filter;
  // A completed transfer is judged like a frame, so port 22 is blocked.
  EXPECT_FALSE(filter.inspector.InspectIndication(completes, header, dataSize));
  // A pending transfer, an empty callback and a size one past kReceiveBufferSize all pass the
  // indication unjudged.
  EXPECT_TRUE(filter.inspector.InspectIndication(pending, header, dataSize));
  EXPECT_TRUE(filter.inspector.InspectIndication(TransferData{}, header, dataSize));
  EXPECT_TRUE(filter.inspector.InspectIndication(completes, header, kReceiveBufferSize + 1));

  const FrameCounters counters = filter.inspector.Counters();
  // Only the completed transfer counts as a transfer, an IPv4 frame and a block. Exactly one of
  // the last two calls counts as an unjudged indication.
  EXPECT_EQ(counters.transfers, 1u);
  EXPECT_EQ(counters.unjudgedIndications, 1u);
  EXPECT_EQ(counters.ipv4Frames, 1u) << "a pending transfer is counted nowhere";
  EXPECT_EQ(counters.bytesReceived, frame.size());
  EXPECT_EQ(Read(filter.counters.totalBlocked), 1u);
}

}  // namespace
}  // namespace pylo::testing
