/*
 * Drives DispatchControl with control codes against a DriverCore built on a stepping clock and a
 * fake transport. It checks both the bytes each code returns and the core state the code changes:
 * filter mode, rule uploads and inserts, traffic and statistics counters, parked questions and
 * their answers, and the endpoint table. Across the codes, input shorter than a request is
 * ignored, and room below an answer's size returns nothing.
 */
#include "driver/logic/control_dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/driver/logic/filter_harness.h"

namespace pylo::testing {
namespace {

// Answers come from maps, and a missing key gives nullopt. Abort records the key and returns true
// for every key.
class FakeTransport final : public Transport {
 public:
  std::optional<AddressInfo> QueryAddress(std::uint32_t key) override {
    const auto it = addresses.find(key);
    return it == addresses.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::uint32_t> QueryState(std::uint32_t key) override {
    const auto it = states.find(key);
    return it == states.end() ? std::nullopt : std::optional(it->second);
  }
  bool Abort(std::uint32_t key) override {
    aborted.insert(key);
    return true;
  }
  std::map<std::uint32_t, AddressInfo> addresses;
  std::map<std::uint32_t, std::uint32_t> states;
  std::set<std::uint32_t> aborted;
};

// Builds an entry with a fixed process name and the given key, transport and address flag.
ConnectionEntry Entry(std::uint32_t key, std::uint32_t transport, std::uint32_t isAddress) {
  ConnectionEntry entry{};
  SetProcessName(entry, "sshd");
  entry.key = key;
  entry.transport = transport;
  entry.isAddress = isAddress;
  return entry;
}

class ControlDispatchTest : public ::testing::Test {
 protected:
  // outputLength is the room the caller offers, and each answer is measured against it. The answer
  // is copied into Bytes.
  Bytes Call(std::uint32_t code, const Bytes& input = {}, std::uint32_t outputLength = 0) {
    const auto out = DispatchControl(core, code, input, outputLength);
    return Bytes(out.begin(), out.end());
  }
  static Bytes U32(std::uint32_t value) {
    Bytes bytes;
    // Writes the value as four little-endian bytes.
    AppendLe(bytes, value, 4);
    return bytes;
  }

  SteppingClock clock;
  FakeTransport transport;
  DriverCore core{clock, transport};
};

TEST_F(ControlDispatchTest, UnknownCodesReturnNothing) {
  // The dispatcher answers none of these codes, even with a four-byte input and ample room.
  for (const std::uint32_t code : {0x12225Cu, 0x122648u, 0x222220u, 0u}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(Call(code, U32(2), 4096).empty());
  }
  // An input of 2 would turn on block-all if any of these codes set the mode, so the mode staying
  // off shows none did.
  EXPECT_EQ(core.mode.FilterMode(), std::uint32_t{kFilterOff});
}

TEST_F(ControlDispatchTest, FixedSizeAnswersNeedTheirWholeOutput) {
  const struct {
    std::uint32_t code;
    std::uint32_t size;
  } kCases[] = {{kIoctlGetStatistics, 60},
                {kIoctlGetTraffic, 64},
                {kIoctlGetVersion, 4},
                {kIoctlGetCounts, 12},
                {kIoctlGetMode, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    // One byte short of the answer returns nothing, and more room than needed still returns
    // exactly the answer's size.
    EXPECT_TRUE(Call(c.code, {}, c.size - 1).empty());
    EXPECT_EQ(Call(c.code, {}, c.size).size(), c.size);
    EXPECT_EQ(Call(c.code, {}, 8192).size(), c.size);
  }
  EXPECT_EQ(Call(kIoctlGetVersion, {}, 4),
            (Bytes{std::byte{1}, std::byte{0}, std::byte{1}, std::byte{0}}));
}

TEST_F(ControlDispatchTest, FilterMode) {
  Call(kIoctlSetMode, U32(2));
  EXPECT_EQ(GetLe(Call(kIoctlGetMode, {}, 4), 0, 4), 1u) << "block all reads as 1";
  EXPECT_TRUE(core.mode.BlockAll());
  Call(kIoctlSetMode, Bytes(3));
  EXPECT_TRUE(core.mode.BlockAll()) << "a 3-byte input is ignored";
  Call(kIoctlSetMode, U32(0));
  EXPECT_FALSE(core.mode.BlockAll());
  EXPECT_EQ(GetLe(Call(kIoctlGetMode, {}, 4), 0, 4), 0u);
  Call(kIoctlSetMode, U32(7));
  EXPECT_EQ(GetLe(Call(kIoctlGetMode, {}, 4), 0, 4), 7u) << "stored unchanged";
}

TEST_F(ControlDispatchTest, TrafficAndStatisticsRecords) {
  // Rules mode, so that the uploaded UDP rule decides the frames below.
  core.mode.SetFilterMode(kFilterRules);
  BlockTables tables;
  // In the UDP table condition2 is the local port, so this rule catches the received frame to port
  // 53 and not the one to 54.
  tables.udp = {
      Rule{.protocol = 4, .action = kActionBlock, .ruleId = 1, .second = Single(Port(53))}};
  ASSERT_TRUE(core.packetRules.ReplacePacketRules(DesktopBlock(tables)));
  const Bytes tcp = Frame({.protocol = 6, .payload = 10});  // 64 bytes
  const Bytes dns = Frame({.protocol = 17, .destinationPort = 53});
  const Bytes udp = Frame({.protocol = 17, .destinationPort = 54});
  EXPECT_TRUE(core.inspector.InspectFrame(tcp, 64, PacketDirection::kSent));
  // InspectFrame returns false for a frame it drops.
  EXPECT_FALSE(core.inspector.InspectFrame(dns, 42, PacketDirection::kReceived));
  EXPECT_TRUE(core.inspector.InspectFrame(udp, 42, PacketDirection::kReceived));
  core.platform.CountAdapterBinding();
  core.platform.SetStackVersion(6, 1);

  // Sent is the 64-byte TCP frame, and received is both 42-byte frames, 84, including the dropped
  // one. The per-protocol counters take 14 bytes less per frame: 64 to 50, and 42 to 28.
  const Bytes traffic = Call(kIoctlGetTraffic, {}, 64);
  EXPECT_EQ(GetLe(traffic, 0, 8), 64u) << "bytes sent";
  EXPECT_EQ(GetLe(traffic, 8, 8), 84u) << "bytes received";
  EXPECT_EQ(GetLe(traffic, 16, 8), 50u) << "TCP sent";
  EXPECT_EQ(GetLe(traffic, 24, 8), 0u);
  EXPECT_EQ(GetLe(traffic, 32, 8), 0u);
  EXPECT_EQ(GetLe(traffic, 40, 8), 28u) << "UDP received: the dropped datagram is not counted";
  EXPECT_EQ(GetLe(traffic, 48, 4), 1u) << "total blocked";
  EXPECT_EQ(GetLe(traffic, 52, 4), 0u);
  EXPECT_EQ(GetLe(traffic, 56, 4), 0u) << "total passed: nothing decided to pass";
  EXPECT_EQ(GetLe(traffic, 60, 4), 0u);

  // Offsets 0 and 4 repeat the byte totals, 24 counts the three frames, and 40 and 44 hold the
  // stack version set above.
  Bytes stats = Call(kIoctlGetStatistics, {}, 60);
  EXPECT_EQ(GetLe(stats, 0, 4), 64u);
  EXPECT_EQ(GetLe(stats, 4, 4), 84u);
  EXPECT_EQ(GetLe(stats, 16, 4), 1u) << "adapter bindings";
  EXPECT_EQ(GetLe(stats, 24, 4), 3u) << "IPv4 frames";
  EXPECT_EQ(GetLe(stats, 40, 4), 6u);
  EXPECT_EQ(GetLe(stats, 44, 4), 1u);
  for (const std::size_t zero : {12u, 20u, 28u, 32u, 36u, 48u, 52u, 56u})
    EXPECT_EQ(GetLe(stats, zero, 4), 0u) << zero;

  // The unseen-packet count shows at offset 20.
  core.platform.SetUnseenPackets(41);
  stats = Call(kIoctlGetStatistics, {}, 60);
  EXPECT_EQ(GetLe(stats, 20, 4), 41u) << "packets an overloaded queue let by, unjudged";

  // Once listens and unjudged connects are recorded, offsets 16 and 20 stop showing the adapter
  // bindings and unseen packets seen above.
  core.platform.RecordListen();
  core.platform.RecordListen();
  core.platform.RecordUnjudgedConnect();
  stats = Call(kIoctlGetStatistics, {}, 60);
  EXPECT_EQ(GetLe(stats, 16, 4), 12346u) << "listen marker: 12345 plus the listens before";
  EXPECT_EQ(GetLe(stats, 20, 4), 12345u) << "connect marker";
}

TEST_F(ControlDispatchTest, UploadsNeedTheWholeBlock) {
  // The first four bytes of an upload block are its TotalSize, as the padded case below writes
  // them.
  Bytes block = DesktopBlock({.tcp = {Rule{.protocol = 3, .ruleId = 1}}});
  Bytes cut(block.begin(), block.end() - 1);
  // A block one byte short is refused whole, so no rule set is installed and Acquire gives
  // nothing.
  Call(kIoctlSetPacketRules, cut);
  EXPECT_FALSE(core.packetRules.Acquire());
  Call(kIoctlSetPacketRules, Bytes(3));
  EXPECT_FALSE(core.packetRules.Acquire());
  Call(kIoctlSetPacketRules, block);
  EXPECT_TRUE(core.packetRules.FindPacketRule(1));

  // A TotalSize of 1,000 sent in 999 bytes changes nothing.
  Bytes padded = DesktopBlock({});
  padded.resize(999);
  PutLe(padded, 0, 1000, 4);
  Call(kIoctlSetPacketRules, padded);
  // Rule 1 from the earlier upload is still installed.
  EXPECT_TRUE(core.packetRules.FindPacketRule(1));

  const Bytes apps = AppBlock({{.ruleId = 9, .path = "curl"}});
  Call(kIoctlSetAppRules, Bytes(apps.begin(), apps.end() - 1));
  EXPECT_FALSE(core.appRules.Acquire());
  Call(kIoctlSetAppRules, apps);
  ASSERT_TRUE(core.appRules.Acquire());
  // Acquire returns the installed app rule set, which here holds one rule.
  EXPECT_EQ(core.appRules.Acquire()->Rules().size(), 1u);
}

// Lays out an insert: 4 unread bytes, the id of the rule to insert in front of, the 100-byte rule
// record, a count n, then n 32-bit pool values, for 112 + 4n bytes.
Bytes InsertRequest(std::uint32_t beforeId, const Rule& rule,
                    const std::vector<std::uint32_t>& values) {
  Bytes request(8);
  PutLe(request, 0, 0xFFFFFFFF, 4);  // not read
  PutLe(request, 4, beforeId, 4);
  const Bytes ruleBytes = RuleBytes(rule);
  request.insert(request.end(), ruleBytes.begin(), ruleBytes.end());
  AppendLe(request, values.size(), 4);
  for (std::uint32_t value : values) AppendLe(request, value, 4);
  return request;
}

TEST_F(ControlDispatchTest, InsertRequests) {
  ASSERT_TRUE(core.packetRules.ReplacePacketRules(
      DesktopBlock({.tcp = {Rule{.protocol = 3, .ruleId = 1}}, .pool = {7}})));
  const Rule rule{.protocol = 3, .ruleId = 2, .second = List(2, 0)};
  Bytes request = InsertRequest(1, rule, {Port(80), Port(8080)});
  // 8 + 100 + 4 + 2 * 4 = 120.
  ASSERT_EQ(request.size(), 120u);

  Call(kIoctlInsertPacketRule, Bytes(request.begin(), request.end() - 1));
  EXPECT_FALSE(core.packetRules.FindPacketRule(2)) << "112 + 4n exceeds the input";
  Bytes tooShort = InsertRequest(1, Rule{.protocol = 3, .ruleId = 3}, {});
  ASSERT_EQ(tooShort.size(), 112u);
  Call(kIoctlInsertPacketRule, tooShort);
  EXPECT_FALSE(core.packetRules.FindPacketRule(3)) << "below 116 bytes";
  tooShort.resize(116);
  Call(kIoctlInsertPacketRule, tooShort);
  EXPECT_TRUE(core.packetRules.FindPacketRule(3)) << "116 bytes with n = 0";

  // Rule 3 was inserted in front of rule 1 first, so rule 2 lands between them, giving the order
  // 3, 2, 1.
  Call(kIoctlInsertPacketRule, request);
  const auto found = core.packetRules.FindPacketRule(2);
  ASSERT_TRUE(found);
  const auto tcp = found->set->Table(RuleProtocol::kTcp);
  ASSERT_EQ(tcp.size(), 3u);
  EXPECT_EQ(+tcp[1].ruleId, 2u) << "right in front of rule 1, behind rule 3";
  EXPECT_EQ(+tcp[2].ruleId, 1u);
  // The insert points the rule's list at the pool index where its two values were placed, one
  // after the other.
  const std::uint32_t first = found->rule->condition2.second;
  EXPECT_EQ(found->set->Pool()[first], Port(80));
  EXPECT_EQ(found->set->Pool()[first + 1], Port(8080));
}

TEST_F(ControlDispatchTest, EventsAndAnswers) {
  // Records the allow flag of each Resume, so the order and kind of answers show.
  struct Held final : ParkedRequest {
    explicit Held(std::vector<bool>& log) : log(log) {}
    void Resume(bool allow) override { log.push_back(allow); }
    std::vector<bool>& log;
  };
  std::vector<bool> resumed;
  std::vector<std::int64_t> stamps;
  for (int i = 0; i < 3; ++i) {
    auto question = core.events.NewEvent();
    question->record.kind = kEventQuestion;
    question->parked = std::make_unique<Held>(resumed);
    stamps.push_back(question->record.timeStamp);
    ASSERT_TRUE(core.events.QueueEvent(question));
  }
  // Three bytes cannot hold the count. 223 bytes hold the count but not one 220-byte record, so
  // the answer is a count of 0.
  EXPECT_TRUE(Call(kIoctlGetEvents, {}, 3).empty());
  EXPECT_EQ(Call(kIoctlGetEvents, {}, 223), U32(0));
  const Bytes fetched = Call(kIoctlGetEvents, {}, 0xFFFFFFFF);
  // The count field holds the bytes of records: 3 * 220 = 660.
  ASSERT_EQ(fetched.size(), 4u + 3 * 220);
  EXPECT_EQ(GetLe(fetched, 0, 4), 660u);

  // The answer is the first fetched record, with its verdict written at offset 12.
  Bytes answer(fetched.begin() + 4, fetched.begin() + 4 + 220);
  PutLe(answer, 12, kAnswerDenyOnce, 4);
  // 219 bytes are ignored.
  Call(kIoctlAnswer, Bytes(answer.begin(), answer.end() - 1));
  EXPECT_TRUE(resumed.empty()) << "an answer needs 220 bytes";
  Call(kIoctlAnswer, answer);
  EXPECT_EQ(resumed, std::vector<bool>{false});
  // AnswerAll resumes the two remaining questions with allow.
  Call(kIoctlAnswerAll);
  EXPECT_EQ(resumed, (std::vector<bool>{false, true, true}));
  // The one deny counts as blocked and the two allows as passed.
  EXPECT_EQ(GetLe(Call(kIoctlGetTraffic, {}, 64), 48, 4), 1u);
  EXPECT_EQ(GetLe(Call(kIoctlGetTraffic, {}, 64), 56, 4), 2u);
}

TEST_F(ControlDispatchTest, EndpointsThroughTheControlCodes) {
  // An empty table returns nothing at all, not a count of 0.
  EXPECT_TRUE(Call(kIoctlListAll, {}, 8192).empty()) << "an empty table returns nothing";
  ASSERT_TRUE(core.endpoints.AddEntry(Entry(10, kTransportTcp, 1), "/usr/sbin/sshd"));
  ASSERT_TRUE(core.endpoints.AddEntry(Entry(11, kTransportTcp, 0)));
  ASSERT_TRUE(core.endpoints.AddEntry(Entry(12, kTransportTcp, 0)));
  ASSERT_TRUE(core.endpoints.AddEntry(Entry(13, kTransportUdp, 1)));
  // Key 13 has no state, so its query is refused.
  transport.states = {{10, 1}, {11, 4}, {12, 7}};
  transport.addresses[11] = {Ip("10.0.0.1"), Port(22)};

  const Bytes counts = Call(kIoctlGetCounts, {}, 12);
  // listed leaves out the TCP listener 10, giving 3. tcp counts 11 and 12, and udp counts 13.
  EXPECT_EQ(GetLe(counts, 0, 4), 3u);
  EXPECT_EQ(GetLe(counts, 4, 4), 2u);
  EXPECT_EQ(GetLe(counts, 8, 4), 1u);

  // Room for three 172-byte records plus 8 bytes: the listener is left out, and the extra bytes
  // fit no fourth record.
  const Bytes listed = Call(kIoctlListConnections, {}, 3 * 172 + 8);
  ASSERT_EQ(listed.size(), 4u + 3 * 172);
  EXPECT_EQ(GetLe(listed, 0, 4), 3u * 172);
  // Each record holds its key at offset 72. Newest first gives 13, 12, then 11.
  EXPECT_EQ(GetLe(listed, 4 + 72, 4), 13u) << "newest first";
  EXPECT_EQ(GetLe(listed, 4 + 2 * 172 + 72, 4), 11u);
  // The refresh writes the transport's state at offset 32 and the local address at 40.
  EXPECT_EQ(GetLe(listed, 4 + 2 * 172 + 32, 4), 4u) << "state refreshed";
  EXPECT_EQ(GetLe(listed, 4 + 2 * 172 + 40, 4), Ip("10.0.0.1")) << "address refreshed";
  // The full listing adds the listener, for four records, and room for two gives two.
  EXPECT_EQ(Call(kIoctlListAll, {}, 0xFFFFFFFF).size(), 4u + 4 * 172);
  EXPECT_EQ(Call(kIoctlListAll, {}, 4 + 2 * 172).size(), 4u + 2 * 172);

  // The path has 14 characters, so it needs 15 bytes with the NUL.
  EXPECT_TRUE(Call(kIoctlGetImagePath, U32(10), 14).empty()) << "needs room for the NUL";
  const Bytes path = Call(kIoctlGetImagePath, U32(10), 15);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(path.data())), "/usr/sbin/sshd");
  EXPECT_EQ(path.size(), 15u);
  EXPECT_TRUE(Call(kIoctlGetImagePath, U32(11), 100).empty()) << "no path";
  EXPECT_TRUE(Call(kIoctlGetImagePath, Bytes(3), 100).empty());

  // 10 is a listener, 12 is in state 7 and 99 is unknown, so only 11, in state 4, is aborted.
  for (std::uint32_t key : {10u, 11u, 12u, 99u}) Call(kIoctlAbortConnection, U32(key));
  EXPECT_EQ(transport.aborted, std::set<std::uint32_t>{11}) << "only connections in states 2-4";
}

}  // namespace
}  // namespace pylo::testing
