#include "driver/logic/transport_requests.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/driver/logic/filter_harness.h"

namespace pylo::testing {
namespace {

constexpr std::uint32_t kClientInode = 501, kListenerInode = 502, kUdpInode = 503;

class FakeSockets final : public SocketLayer {
 public:
  std::optional<SocketFound> FindSocket(const Flow& flow) override {
    ++lookups;
    if (flow.protocol == kIpProtoUdp)
      return SocketFound{kUdpInode, false, flow.localAddress, flow.localPort};
    if (flow.localPort == Port(80))  // this machine listens on 80
      return SocketFound{kListenerInode, true, flow.localAddress, flow.localPort};
    if (flow.localPort == Port(40000))
      return SocketFound{kClientInode,       false,          flow.localAddress, flow.localPort,
                         flow.remoteAddress, flow.remotePort};
    return std::nullopt;
  }
  ProcessIdentity OwnerOf(std::uint32_t) override { return {"curl", "/usr/bin/curl", 77}; }
  void Destroy(std::uint32_t inode) override { destroyed.push_back(inode); }
  std::optional<std::map<std::uint32_t, LiveSocket>> LiveSockets() override { return live; }

  int lookups = 0;
  std::vector<std::uint32_t> destroyed;
  std::map<std::uint32_t, LiveSocket> live;
};

class NoTransport final : public Transport {
 public:
  std::optional<AddressInfo> QueryAddress(std::uint32_t) override { return std::nullopt; }
  std::optional<std::uint32_t> QueryState(std::uint32_t) override { return std::nullopt; }
  bool Abort(std::uint32_t) override { return false; }
};

class FakeSink final : public HeldPacketSink {
 public:
  void Release(std::uint32_t packetId, bool accept) override { released[packetId] = accept; }
  std::map<std::uint32_t, bool> released;
};

class TransportRequestsTest : public ::testing::Test {
 protected:
  TransportRequestsTest() { core.mode.SetFilterMode(kFilterRules); }

  PacketFate Send(const FrameSpec& condition, std::uint32_t id) {
    return Feed(condition, id, PacketDirection::kSent);
  }
  PacketFate Receive(const FrameSpec& condition, std::uint32_t id) {
    return Feed(condition, id, PacketDirection::kReceived);
  }
  PacketFate Feed(const FrameSpec& condition, std::uint32_t id, PacketDirection direction) {
    const Bytes frame = Frame(condition);
    const ByteSpan packet = ByteSpan(frame).subspan(14);
    return requests.OnPacket(packet, static_cast<std::uint32_t>(packet.size()), direction, id);
  }
  // Program-level TCP and UDP rules with the given action for the given request kinds.
  void RuleFor(std::uint32_t kinds, std::uint32_t action, std::uint32_t protocol = 3) {
    BlockTables tables;
    const Rule rule{.protocol = protocol,
                    .action = action,
                    .direction = kinds,
                    .flags = kRuleFlagProgramLevel,
                    .ruleId = 9};
    (protocol == 3 ? tables.tcp : tables.udp) = {rule};
    ASSERT_TRUE(core.packetRules.ReplacePacketRules(DesktopBlock(tables)));
  }
  void Answer(std::uint32_t answer) {
    Bytes out(8192);
    const std::size_t returned = core.events.FetchEvents(out);
    ASSERT_EQ(returned, 4u + 220) << "one question";
    auto record = *DecodeFilterEvent(ByteSpan(out).subspan(4, 220));
    EXPECT_EQ(record.kind, std::uint32_t{kEventQuestion});
    record.answer = answer;
    core.events.AnswerQuery(record);
  }

  // An outbound SYN from this machine's port 40000, and one to its listener on 80.
  const FrameSpec connectSyn{.protocol = 6,
                             .source = "10.0.0.1",
                             .destination = "10.0.0.2",
                             .sourcePort = 40000,
                             .destinationPort = 443,
                             .tcpFlags = 0x02};
  const FrameSpec incomingSyn{.protocol = 6,
                              .source = "10.0.0.9",
                              .destination = "10.0.0.1",
                              .sourcePort = 5555,
                              .destinationPort = 80,
                              .tcpFlags = 0x02};

  // An asked connect: two copies of its SYN held, then the answer given.
  void AskAndAnswer(std::uint32_t answer, bool allowed) {
    RuleFor(kRequestConnect, kActionAsk);
    EXPECT_EQ(Send(connectSyn, 1), PacketFate::kHold);
    EXPECT_EQ(Send(connectSyn, 2), PacketFate::kHold) << "the retransmit joins the question";
    EXPECT_TRUE(sink.released.empty());
    Answer(answer);
    EXPECT_EQ(sink.released, (std::map<std::uint32_t, bool>{{1, allowed}, {2, allowed}}));
    EXPECT_EQ(sockets.destroyed.size(), allowed ? 0u : 1u);
  }

  SteppingClock clock;
  FakeSockets sockets;
  FakeSink sink;
  NoTransport transport;
  DriverCore core{clock, transport};
  TransportRequests requests{core, sockets, sink};
};

TEST_F(TransportRequestsTest, ConnectIsJudgedOnceAndTracksTheOwner) {
  RuleFor(kRequestConnect, kActionPass);
  EXPECT_EQ(Send(connectSyn, 1), PacketFate::kAccept);
  EXPECT_EQ(Send(connectSyn, 2), PacketFate::kAccept) << "a retransmit is not judged again";
  EXPECT_EQ(Read(core.counters.totalPassed), 1u);
  const auto entry = core.endpoints.FindEntryByKey(kClientInode);
  ASSERT_TRUE(entry);
  EXPECT_EQ(ProcessNameOf(*entry), "curl");
  EXPECT_EQ(+entry->processId, 77u);
  EXPECT_EQ(+entry->isAddress, 0u);
  EXPECT_EQ(+entry->remotePort, Port(443));
  EXPECT_EQ(core.endpoints.ImagePathOf(kClientInode), "/usr/bin/curl");
}

TEST_F(TransportRequestsTest, BlockedConnectFailsItsSocket) {
  RuleFor(kRequestConnect, kActionBlock);
  EXPECT_EQ(Send(connectSyn, 1), PacketFate::kDrop);
  EXPECT_EQ(sockets.destroyed, std::vector<std::uint32_t>{kClientInode});
}

TEST_F(TransportRequestsTest, AllowedConnectReleasesItsPacketsAndStaysAllowed) {
  AskAndAnswer(kAnswerAllowOnce, true);
  EXPECT_EQ(Send(connectSyn, 3), PacketFate::kAccept);
  EXPECT_EQ(Read(core.counters.totalPassed), 1u);
}

TEST_F(TransportRequestsTest, DeniedConnectDropsItsPacketsAndFailsItsSocket) {
  AskAndAnswer(kAnswerDenyOnce, false);
  EXPECT_EQ(sockets.destroyed, std::vector<std::uint32_t>{kClientInode});
  EXPECT_EQ(Read(core.counters.totalBlocked), 1u);
}

TEST_F(TransportRequestsTest, AQuestionTheFullQueueRefusesIsAllowedAtOnce) {
  for (std::size_t i = 0; i < EventQueue::kCapacity; ++i) {
    auto filler = core.events.NewEvent();
    ASSERT_TRUE(core.events.QueueEvent(filler));
  }
  RuleFor(kRequestConnect, kActionAsk);
  EXPECT_EQ(Send(connectSyn, 1), PacketFate::kAccept);
  EXPECT_TRUE(sink.released.empty());
}

TEST_F(TransportRequestsTest, AcceptIsJudgedOnTheListenerWithTheCaller) {
  RuleFor(kRequestAccept, kActionBlock);
  EXPECT_EQ(Receive(incomingSyn, 1), PacketFate::kDrop);
  EXPECT_TRUE(sockets.destroyed.empty()) << "a refused caller never fails the listener";
  const auto listener = core.endpoints.FindEntryByKey(kListenerInode);
  ASSERT_TRUE(listener);
  EXPECT_EQ(+listener->isAddress, 1u);
  EXPECT_EQ(+listener->remoteAddress, Ip("10.0.0.9"));
  EXPECT_EQ(+listener->remotePort, Port(5555));
}

TEST_F(TransportRequestsTest, DataIsJudgedAndCounted) {
  RuleFor(kRequestSend, kActionBlock);
  FrameSpec data = connectSyn;
  data.tcpFlags = 0x18;  // PSH ACK
  data.payload = 100;
  EXPECT_EQ(Send(data, 1), PacketFate::kDrop);
  data.tcpFlags = 0x10;
  data.payload = 0;
  EXPECT_EQ(Send(data, 2), PacketFate::kAccept) << "a bare ACK carries no request";
  FrameSpec reply{.protocol = 6,
                  .source = "10.0.0.2",
                  .destination = "10.0.0.1",
                  .sourcePort = 443,
                  .destinationPort = 40000,
                  .tcpFlags = 0x18,
                  .payload = 30};
  EXPECT_EQ(Receive(reply, 3), PacketFate::kAccept);
  EXPECT_EQ(+core.endpoints.FindEntryByKey(kClientInode)->bytesReceived, 30u);
  EXPECT_EQ(+core.endpoints.FindEntryByKey(kClientInode)->bytesSent, 0u)
      << "blocked data is not counted";
  EXPECT_EQ(sockets.lookups, 1) << "the flow's socket is looked up once";
}

TEST_F(TransportRequestsTest, UdpFirstDatagramOpensTheSocket) {
  RuleFor(kRequestOpen, kActionBlock, 4);
  const FrameSpec datagram{.protocol = 17,
                           .source = "10.0.0.1",
                           .destination = "10.0.0.2",
                           .sourcePort = 5353,
                           .destinationPort = 53,
                           .payload = 20};
  EXPECT_EQ(Send(datagram, 1), PacketFate::kDrop);
  EXPECT_EQ(sockets.destroyed, std::vector<std::uint32_t>{kUdpInode});
  RuleFor(kRequestOpen | kRequestSend, kActionPass, 4);
  EXPECT_EQ(Send(datagram, 2), PacketFate::kAccept);
  EXPECT_EQ(Read(core.counters.totalPassed), 2u) << "the open, then the datagram send";
  EXPECT_EQ(Send(datagram, 3), PacketFate::kAccept);
  EXPECT_EQ(Read(core.counters.totalPassed), 3u) << "opened once; each send judged";
  EXPECT_EQ(+core.endpoints.FindEntryByKey(kUdpInode)->bytesSent, 40u);
}

TEST_F(TransportRequestsTest, SweepForgetsClosedSocketsAndTracksQuietOnes) {
  EXPECT_EQ(Send(connectSyn, 1), PacketFate::kAccept);
  sockets.live = {{kListenerInode, {kIpProtoTcp, {kListenerInode, true, Ip("0.0.0.0"), Port(80)}}}};
  requests.Sweep();
  EXPECT_FALSE(core.endpoints.FindEntryByKey(kClientInode));
  const auto listener = core.endpoints.FindEntryByKey(kListenerInode);
  ASSERT_TRUE(listener) << "a listener nobody has called yet";
  EXPECT_EQ(+listener->isAddress, 1u);
  EXPECT_EQ(+listener->localPort, Port(80));
  EXPECT_EQ(ProcessNameOf(*listener), "curl");
  EXPECT_EQ(Send(connectSyn, 2), PacketFate::kAccept);
  EXPECT_EQ(sockets.lookups, 2) << "its flow is looked up afresh";
}

}  // namespace
}  // namespace pylo::testing
