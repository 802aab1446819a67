/*
 * Tests TransportRequests, which turns queued packets into socket requests, finds the owning
 * socket and program, and judges each new request once through DriverCore. It answers each packet
 * with accept, drop or hold. A held packet waits on a question in the event queue, and answering
 * the question releases it through the HeldPacketSink; a refused connect or open also destroys the
 * asking socket. Fakes stand in for the socket layer, transport and sink. A test feeds frames with
 * Send or Receive, answers questions with Answer, and calls Sweep to bring tracked sockets in line
 * with the live listing.
 */
#include "driver/logic/transport_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "tests/driver/logic/filter_harness.h"

namespace pylo::testing {
namespace {

// Inodes double as entry keys, so tests find entries by them.
constexpr std::uint32_t kClientInode = 501, kListenerInode = 502, kUdpInode = 503;

// The system's sockets by their local end: a client on port 40000, a listener on 80 and a UDP
// socket that every datagram belongs to. A test can close one and let a new socket take its
// place, with or without the close being reported.
class FakeSockets final : public SocketLayer {
 public:
  struct Socket {
    std::uint32_t inode = 0;
    // Distinguishes sockets that share an inode. Destroy and close reports are recorded by cookie.
    std::uint64_t cookie = 0;
    bool listening = false;
    ProcessIdentity owner;
  };

  FakeSockets() {
    tcp[Port(80)] = {kListenerInode, 1002, true, {"nginx", "/usr/sbin/nginx", 10}};
    tcp[Port(40000)] = {kClientInode, 1001, false, {"curl", "/usr/bin/curl", 77}};
    udp = {kUdpInode, 1003, false, {"curl", "/usr/bin/curl", 77}};
  }

  // Finds a TCP socket by local port only, and maps every UDP flow to the one UDP socket. A
  // listener or UDP socket comes back with its remote end zeroed.
  std::optional<SocketFound> FindSocket(const Flow& flow) override {
    // Counts lookups so tests can check that a flow's socket is found once and then reused.
    ++lookups;
    const Socket* socket = &udp;
    if (flow.protocol != kIpProtoUdp) {
      const auto it = tcp.find(flow.localPort);
      if (it == tcp.end()) return std::nullopt;
      socket = &it->second;
    }
    SocketFound found{socket->inode,      socket->listening, flow.localAddress, flow.localPort,
                      flow.remoteAddress, flow.remotePort,   socket->cookie};
    if (socket->listening || flow.protocol == kIpProtoUdp) found.remoteAddress = 0;
    if (socket->listening || flow.protocol == kIpProtoUdp) found.remotePort = 0;
    return found;
  }
  // Finds the owner by inode among the TCP sockets, falling back to the UDP socket's owner.
  ProcessIdentity OwnerOf(std::uint8_t, const SocketFound& found) override {
    for (const auto& [port, socket] : tcp)
      if (socket.inode == found.inode) return socket.owner;
    return udp.owner;
  }
  // Records the cookie of each socket failed, so tests can check which asker was refused.
  void Destroy(std::uint8_t, const SocketFound& socket) override {
    destroyed.push_back(socket.cookie);
  }
  std::optional<std::map<std::uint32_t, LiveSocket>> LiveSockets() override {
    // Lets a test act after the listing is taken but before the sweep uses it.
    if (duringListing) duringListing();
    return live;
  }
  bool TakeClosedSockets(const std::function<void(std::uint64_t)>& report) override {
    for (const std::uint64_t cookie : closed) report(cookie);
    closed.clear();
    // std::exchange returns the current flag and resets it to true, so a missed-close signal is
    // seen by one take only.
    return std::exchange(complete, true);
  }

  // The socket goes; `next` takes its addresses at once. The close is reported unless the
  // report is still on its way.
  void Replace(Socket& socket, Socket next, bool reported = true) {
    if (reported) closed.push_back(socket.cookie);
    socket = std::move(next);
  }

  int lookups = 0;
  std::map<std::uint16_t, Socket> tcp;  // by local port
  Socket udp;
  std::vector<std::uint64_t> destroyed;  // cookies
  std::vector<std::uint64_t> closed;     // reported at the next take
  bool complete = true;                  // false once: closes were missed
  // The listing handed to Sweep, keyed by inode. It starts empty, so a sweep without it forgets
  // every entry.
  std::map<std::uint32_t, LiveSocket> live;
  std::function<void()> duringListing;
};

// Replacements that take the client's port or the UDP socket's place with a new inode, cookie and
// owner.
const FakeSockets::Socket kNewClient{601, 2001, false, {"wget", "/usr/bin/wget", 88}};
const FakeSockets::Socket kNewUdp{603, 2003, false, {"dig", "/usr/bin/dig", 99}};

// Answers every query with nothing and fails every abort.
class NoTransport final : public Transport {
 public:
  std::optional<AddressInfo> QueryAddress(std::uint32_t) override { return std::nullopt; }
  std::optional<std::uint32_t> QueryState(std::uint32_t) override { return std::nullopt; }
  bool Abort(std::uint32_t) override { return false; }
};

class FakeSink final : public HeldPacketSink {
 public:
  // Records each released packet's verdict by packet id.
  void Release(std::uint32_t packetId, bool accept) override { released[packetId] = accept; }
  std::map<std::uint32_t, bool> released;
};

class TransportRequestsTest : public ::testing::Test {
 protected:
  // Rules mode, so requests are judged by the uploaded rules.
  TransportRequestsTest() { core.mode.SetFilterMode(kFilterRules); }
  // Questions left open are let go while the request side that parked them still exists.
  ~TransportRequestsTest() override { core.events.ReleaseParked(); }

  PacketFate Send(const FrameSpec& condition, std::uint32_t id) {
    return Feed(condition, id, PacketDirection::kSent);
  }
  PacketFate Receive(const FrameSpec& condition, std::uint32_t id) {
    return Feed(condition, id, PacketDirection::kReceived);
  }
  PacketFate Feed(const FrameSpec& condition, std::uint32_t id, PacketDirection direction) {
    const Bytes frame = Frame(condition);
    // Skips the first 14 bytes of the built frame and hands OnPacket what follows.
    const ByteSpan packet = ByteSpan(frame).subspan(14);
    // Each packet comes in a read of its own, as the queue hands them over.
    requests.BeforeBatch();
    return requests.OnPacket(packet, static_cast<std::uint32_t>(packet.size()), direction, id);
  }
  // Program-level TCP and UDP rules with the given action for the given request kinds.
  void RuleFor(std::uint32_t kinds, std::uint32_t action, std::uint32_t protocol = 3) {
    BlockTables tables;
    // Every rule has id 9, and its kinds go in `direction`.
    const Rule rule{.protocol = protocol,
                    .action = action,
                    .direction = kinds,
                    .flags = kRuleFlagProgramLevel,
                    .ruleId = 9};
    (protocol == 3 ? tables.tcp : tables.udp) = {rule};
    ASSERT_TRUE(core.packetRules.ReplacePacketRules(DesktopBlock(tables)));
  }
  // Answers the one question waiting and tells whose it was.
  ConnectionEntry Answer(std::uint32_t answer) {
    Bytes out(8192);
    // Each question record is 220 bytes after a 4-byte prefix, so exactly 224 bytes returned means
    // exactly one question was waiting.
    const std::size_t returned = core.events.FetchEvents(out);
    EXPECT_EQ(returned, 4u + 220) << "one question";
    if (returned != 4u + 220) return {};
    auto record = *DecodeFilterEvent(ByteSpan(out).subspan(4, 220));
    EXPECT_EQ(record.kind, std::uint32_t{kEventQuestion});
    record.answer = answer;
    core.events.AnswerQuery(record);
    // The entry taken from the question's details tells which socket and program asked.
    return *DecodeConnectionEntry(
        std::as_bytes(std::span(record.details)).first(kConnectionEntrySize));
  }

  // An outbound SYN from this machine's port 40000, and one to its listener on 80.
  const FrameSpec connectSyn{.protocol = 6,
                             .source = "10.0.0.1",
                             .destination = "10.0.0.2",
                             .sourcePort = 40000,
                             .destinationPort = 443,
                             .tcpFlags = 0x02};
  // A datagram from this machine's UDP socket on port 5353.
  const FrameSpec outgoingDatagram{.protocol = 17,
                                   .source = "10.0.0.1",
                                   .destination = "10.0.0.2",
                                   .sourcePort = 5353,
                                   .destinationPort = 53,
                                   .payload = 20};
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
    // Both held copies are released with the same verdict, and only a denial destroys the socket.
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

// After a pass, the entry keyed by the client's inode holds curl's name, process id 77 and image
// path from OwnerOf. The retransmitted SYN is not judged again, so totalPassed stays at 1.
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
  // 1001 is the client's cookie, so the block fails exactly that socket.
  EXPECT_EQ(sockets.destroyed, std::vector<std::uint64_t>{1001});
}

TEST_F(TransportRequestsTest, AllowedConnectReleasesItsPacketsAndStaysAllowed) {
  AskAndAnswer(kAnswerAllowOnce, true);
  // A later SYN from the allowed socket is accepted unjudged; the one answer counted a single
  // pass.
  EXPECT_EQ(Send(connectSyn, 3), PacketFate::kAccept);
  EXPECT_EQ(Read(core.counters.totalPassed), 1u);
}

TEST_F(TransportRequestsTest, DeniedConnectDropsItsPacketsAndFailsItsSocket) {
  AskAndAnswer(kAnswerDenyOnce, false);
  EXPECT_EQ(sockets.destroyed, std::vector<std::uint64_t>{1001});
  EXPECT_EQ(Read(core.counters.totalBlocked), 1u);
}

TEST_F(TransportRequestsTest, AQuestionTheFullQueueRefusesIsAllowedAtOnce) {
  // Fills the event queue to capacity. A question that can't be queued is allowed at once, so
  // nothing is held and the sink releases nothing.
  for (std::size_t i = 0; i < EventQueue::kCapacity; ++i) {
    auto filler = core.events.NewEvent();
    ASSERT_TRUE(core.events.QueueEvent(filler));
  }
  RuleFor(kRequestConnect, kActionAsk);
  EXPECT_EQ(Send(connectSyn, 1), PacketFate::kAccept);
  EXPECT_TRUE(sink.released.empty());
}

// An incoming SYN to port 80 is an accept, judged on the listener's entry. That entry takes the
// caller's address and port as its remote end.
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

// Only packets carrying data are sends, so a bare ACK passes unjudged. Received data adds to
// bytesReceived, blocked sent data adds nothing, and all three packets share the flow found in a
// single lookup.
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

// The first datagram from a UDP socket is an open, and blocking it destroys the socket. Once opens
// and sends pass, the next datagram counts both, and later ones count a send only.
TEST_F(TransportRequestsTest, UdpFirstDatagramOpensTheSocket) {
  RuleFor(kRequestOpen, kActionBlock, 4);
  EXPECT_EQ(Send(outgoingDatagram, 1), PacketFate::kDrop);
  EXPECT_EQ(sockets.destroyed, std::vector<std::uint64_t>{1003});
  RuleFor(kRequestOpen | kRequestSend, kActionPass, 4);
  EXPECT_EQ(Send(outgoingDatagram, 2), PacketFate::kAccept);
  EXPECT_EQ(Read(core.counters.totalPassed), 2u) << "the open, then the datagram send";
  EXPECT_EQ(Send(outgoingDatagram, 3), PacketFate::kAccept);
  EXPECT_EQ(Read(core.counters.totalPassed), 3u) << "opened once; each send judged";
  // Two accepted datagrams of 20 payload bytes each; the blocked one is not counted.
  EXPECT_EQ(+core.endpoints.FindEntryByKey(kUdpInode)->bytesSent, 40u);
}

// Sweep drops entries whose inode is missing from the listing, here the client. It adds live
// sockets not yet tracked, here the listener with its owner. A forgotten flow is looked up again,
// which takes lookups to 2.
TEST_F(TransportRequestsTest, SweepForgetsClosedSocketsAndTracksQuietOnes) {
  EXPECT_EQ(Send(connectSyn, 1), PacketFate::kAccept);
  sockets.live = {
      {kListenerInode, {kIpProtoTcp, {kListenerInode, true, Ip("0.0.0.0"), Port(80), 0, 0, 1002}}}};
  requests.Sweep();
  EXPECT_FALSE(core.endpoints.FindEntryByKey(kClientInode));
  const auto listener = core.endpoints.FindEntryByKey(kListenerInode);
  ASSERT_TRUE(listener) << "a listener nobody has called yet";
  EXPECT_EQ(+listener->isAddress, 1u);
  EXPECT_EQ(+listener->localPort, Port(80));
  EXPECT_EQ(ProcessNameOf(*listener), "nginx");
  FrameSpec data = connectSyn;
  data.tcpFlags = 0x18;
  data.payload = 10;
  EXPECT_EQ(Send(data, 2), PacketFate::kAccept);
  EXPECT_EQ(sockets.lookups, 2) << "its flow is looked up afresh";
}

// A socket that takes over the addresses of one closed a moment before is a new socket: it is
// asked about under its own key and its own program's name, gets exactly its own answer, and
// only an asker's own socket is failed.
struct ReuseCase {
  const char* name;
  std::uint32_t firstAnswer;
  std::uint32_t secondAnswer;
  // Whether the fake reports the old socket's close before the new socket's packets arrive.
  bool closeReported;
};

class SocketReuseTest : public TransportRequestsTest,
                        public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(SocketReuseTest, TheNewTcpSocketIsAskedAboutAsItself) {
  const ReuseCase& c = GetParam();
  // After the first question is answered, a new client takes port 40000. Its connect must raise a
  // fresh question keyed by its own inode and carrying wget's identity, and each answer and each
  // socket failure stays with its own asker.
  RuleFor(kRequestConnect, kActionAsk);
  EXPECT_EQ(Send(connectSyn, 1), PacketFate::kHold);
  const ConnectionEntry first = Answer(c.firstAnswer);
  EXPECT_EQ(+first.key, kClientInode);
  EXPECT_EQ(ProcessNameOf(first), "curl");

  sockets.Replace(sockets.tcp[Port(40000)], kNewClient, c.closeReported);
  EXPECT_EQ(Send(connectSyn, 2), PacketFate::kHold) << "the new socket's connect is asked";
  EXPECT_EQ(Send(connectSyn, 3), PacketFate::kHold) << "its retransmit joins its question";
  const ConnectionEntry second = Answer(c.secondAnswer);
  EXPECT_EQ(+second.key, kNewClient.inode);
  EXPECT_EQ(ProcessNameOf(second), "wget");
  EXPECT_EQ(+second.processId, 88u);
  EXPECT_EQ(core.endpoints.ImagePathOf(kNewClient.inode), "/usr/bin/wget");

  const bool allowed = c.secondAnswer == kAnswerAllowOnce;
  EXPECT_EQ(sink.released,
            (std::map<std::uint32_t, bool>{
                {1, c.firstAnswer == kAnswerAllowOnce}, {2, allowed}, {3, allowed}}));
  std::vector<std::uint64_t> failed;
  if (c.firstAnswer != kAnswerAllowOnce) failed.push_back(1001);
  if (!allowed) failed.push_back(kNewClient.cookie);
  EXPECT_EQ(sockets.destroyed, failed) << "each refusal fails the socket that asked, only it";
  // A denied socket's next SYN is held as a new question, which the fixture's destructor releases.
  EXPECT_EQ(Send(connectSyn, 4), allowed ? PacketFate::kAccept : PacketFate::kHold)
      << "an allowed socket is not asked again";
}

TEST_P(SocketReuseTest, TheNewUdpSocketIsAskedAboutAsItself) {
  const ReuseCase& c = GetParam();
  RuleFor(kRequestOpen, kActionAsk, 4);
  EXPECT_EQ(Send(outgoingDatagram, 1), PacketFate::kHold);
  EXPECT_EQ(+Answer(c.firstAnswer).key, kUdpInode);

  // Unreported, the close stands for one the daemon missed: it then trusts nothing it knew.
  sockets.Replace(sockets.udp, kNewUdp, c.closeReported);
  // Setting complete to false makes the next take report that closes were missed.
  sockets.complete = c.closeReported;
  EXPECT_EQ(Send(outgoingDatagram, 2), PacketFate::kHold) << "the new socket's open is asked";
  const ConnectionEntry second = Answer(c.secondAnswer);
  EXPECT_EQ(+second.key, kNewUdp.inode);
  EXPECT_EQ(ProcessNameOf(second), "dig");
  const bool allowed = c.secondAnswer == kAnswerAllowOnce;
  EXPECT_EQ(sink.released.at(2), allowed);
  std::vector<std::uint64_t> failed;
  if (c.firstAnswer != kAnswerAllowOnce) failed.push_back(1003);
  if (!allowed) failed.push_back(kNewUdp.cookie);
  EXPECT_EQ(sockets.destroyed, failed);
}

// Four orders of allow and deny with the close reported, and two with it missed. Each case's name
// becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    CloseAndReuse, SocketReuseTest,
    ::testing::Values(
        ReuseCase{"DenyThenAllow", kAnswerDenyOnce, kAnswerAllowOnce, true},
        ReuseCase{"DenyThenDeny", kAnswerDenyOnce, kAnswerDenyOnce, true},
        ReuseCase{"AllowThenAllow", kAnswerAllowOnce, kAnswerAllowOnce, true},
        ReuseCase{"AllowThenDeny", kAnswerAllowOnce, kAnswerDenyOnce, true},
        ReuseCase{"AllowThenDenyCloseMissed", kAnswerAllowOnce, kAnswerDenyOnce, false},
        ReuseCase{"DenyThenAllowCloseMissed", kAnswerDenyOnce, kAnswerAllowOnce, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The same inode with a new cookie and no close report still counts as a new socket: it is judged
// again, and its entry takes wget's name and path.
TEST_F(TransportRequestsTest, AnInodeNumberComeRoundAgainIsANewSocket) {
  RuleFor(kRequestConnect, kActionPass);
  EXPECT_EQ(Send(connectSyn, 1), PacketFate::kAccept);
  sockets.Replace(sockets.tcp[Port(40000)],
                  {kClientInode, 3001, false, {"wget", "/usr/bin/wget", 88}}, false);
  EXPECT_EQ(Send(connectSyn, 2), PacketFate::kAccept);
  EXPECT_EQ(Read(core.counters.totalPassed), 2u) << "judged again";
  const auto entry = core.endpoints.FindEntryByKey(kClientInode);
  ASSERT_TRUE(entry);
  EXPECT_EQ(ProcessNameOf(*entry), "wget");
  EXPECT_EQ(core.endpoints.ImagePathOf(kClientInode), "/usr/bin/wget");
}

TEST_F(TransportRequestsTest, AReportedCloseRemovesTheEntryAtOnce) {
  EXPECT_EQ(Send(connectSyn, 1), PacketFate::kAccept);
  ASSERT_TRUE(core.endpoints.FindEntryByKey(kClientInode));
  // The close is handled before the next packet: the datagram's handling removes the client's
  // entry and creates the UDP one.
  sockets.closed.push_back(1001);
  EXPECT_EQ(Send(outgoingDatagram, 2), PacketFate::kAccept);
  EXPECT_FALSE(core.endpoints.FindEntryByKey(kClientInode));
  EXPECT_TRUE(core.endpoints.FindEntryByKey(kUdpInode));
}

// Incoming SYNs with the same ports but another sequence number belong to another connection and
// raise another question. A repeat of an answered sequence is dropped without asking.
TEST_F(TransportRequestsTest, ANewConnectionFromTheSamePortIsAskedAgain) {
  RuleFor(kRequestAccept, kActionAsk);
  FrameSpec syn = incomingSyn;
  syn.tcpSequence = 100;
  EXPECT_EQ(Receive(syn, 1), PacketFate::kHold);
  EXPECT_EQ(Receive(syn, 2), PacketFate::kHold) << "a retransmit joins the question";
  EXPECT_EQ(+Answer(kAnswerDenyOnce).key, kListenerInode);
  EXPECT_EQ(sink.released, (std::map<std::uint32_t, bool>{{1, false}, {2, false}}));
  EXPECT_EQ(Receive(syn, 3), PacketFate::kDrop) << "a late retransmit has its answer";
  syn.tcpSequence = 200;
  EXPECT_EQ(Receive(syn, 4), PacketFate::kHold) << "another connection is another question";
  Answer(kAnswerAllowOnce);
  EXPECT_EQ(sink.released.at(4), true);
  EXPECT_TRUE(sockets.destroyed.empty()) << "a refused caller never fails the listener";
}

// A connect judged during the listing survives that sweep even though the listing lacks it. The
// next sweep, whose listing still lacks it, forgets it, and a later SYN is then asked about under
// the ask rule.
TEST_F(TransportRequestsTest, ASweepKeepsWhatWasLearntAfterItsListing) {
  RuleFor(kRequestConnect, kActionPass);
  // The listing is taken before the connect, and the connect is judged before the sweep ends.
  sockets.duringListing = [this] { EXPECT_EQ(Send(connectSyn, 1), PacketFate::kAccept); };
  requests.Sweep();
  EXPECT_TRUE(core.endpoints.FindEntryByKey(kClientInode));
  sockets.duringListing = nullptr;
  RuleFor(kRequestConnect, kActionAsk);
  // The connect is still known, so its retransmit passes even though the rule now asks.
  EXPECT_EQ(Send(connectSyn, 2), PacketFate::kAccept) << "its retransmit is not asked about";
  requests.Sweep();
  EXPECT_FALSE(core.endpoints.FindEntryByKey(kClientInode)) << "the next sweep forgets it";
  EXPECT_EQ(Send(connectSyn, 3), PacketFate::kHold);
}

}  // namespace
}  // namespace pylo::testing
