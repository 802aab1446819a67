/*
 * Checks the packet judge's verdicts, rule hit counts, byte counters and log records against rule
 * tables uploaded through a harness. Rules are filed in IP, ICMP, IGMP, TCP and UDP tables and
 * carry table codes that differ from the IP protocol numbers used to build frames, so a TCP frame
 * has protocol 6 while its rule has code 3. In rules mode a match in the IP table decides alone;
 * otherwise the table for the packet's protocol is walked, and the first applicable rule with a
 * final action decides, counts a hit and may queue a log record. The filter mode can turn rules
 * off or block everything, and the last test races judging against uploads and inserts.
 */
#include "driver/logic/packet_judge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/driver/logic/filter_harness.h"

namespace pylo::testing {
namespace {

// These are rule table codes, not IP protocol numbers; kIpAny marks rules of the IP table.
constexpr std::uint32_t kTcp = 3, kUdp = 4, kIcmp = 1, kIgmp = 2, kIpAny = 0;

// Builds a TCP-table rule whose only condition is the local port in the second slot. The tests
// below rely on a port of 0 matching every port.
Rule TcpRule(std::uint32_t id, std::uint32_t action, std::uint16_t localPort) {
  Rule rule;
  rule.protocol = kTcp;
  rule.action = action;
  rule.ruleId = id;
  rule.second = Single(Port(localPort));
  return rule;
}

// Before any upload and after an empty one, every protocol passes, and neither total moves because
// no rule decided.
TEST(PacketJudge, NoRuleSetOrEmptySetPassesEverything) {
  FilterHarness filter;
  EXPECT_TRUE(filter.Received({.protocol = 6}));
  EXPECT_TRUE(filter.Sent({.protocol = 17}));
  ASSERT_TRUE(filter.Upload({}));
  EXPECT_TRUE(filter.Received({.protocol = 1}));
  EXPECT_TRUE(filter.Received({.protocol = 2}));
  EXPECT_TRUE(filter.Received({.protocol = 47}));
  EXPECT_EQ(Read(filter.counters.totalPassed), 0u);
  EXPECT_EQ(Read(filter.counters.totalBlocked), 0u);
}

TEST(PacketJudge, ModeOffIgnoresRulesButCountsTcpAndUdpBytes) {
  // With the filter off, the uploaded block rules are never consulted, yet TCP and UDP bytes are
  // still added up.
  FilterHarness filter(kFilterOff);
  BlockTables tables;
  tables.tcp = {TcpRule(1, kActionBlock, 0)};
  tables.udp = {Rule{.protocol = kUdp, .action = kActionBlock, .ruleId = 2}};
  ASSERT_TRUE(filter.Upload(tables));

  EXPECT_TRUE(filter.Received({.protocol = 6, .payload = 100}));  // 20 + 20 + 100
  EXPECT_TRUE(filter.Sent({.protocol = 17, .payload = 12}));      // 20 + 8 + 12
  EXPECT_TRUE(filter.Sent({.protocol = 1}));
  EXPECT_EQ(Read(filter.counters.tcpBytesReceived), 140u);
  EXPECT_EQ(Read(filter.counters.udpBytesSent), 40u);
  // The ICMP frame adds to no byte counter, so tcpBytesSent stays at zero.
  EXPECT_EQ(Read(filter.counters.tcpBytesSent), 0u);
  EXPECT_EQ(filter.Hits(1).blocked, 0u);
  EXPECT_EQ(Read(filter.counters.totalBlocked), 0u);
}

TEST(PacketJudge, BlockAllDropsEverythingAndCountsNothing) {
  // In block-all mode every packet drops before any rule is read. That is why the logging pass
  // rule gains no hit and queues no record.
  FilterHarness filter(kFilterBlockAll);
  BlockTables tables;
  tables.ip = {Rule{.protocol = kIpAny, .action = kActionPass, .flags = kRuleFlagLog, .ruleId = 1}};
  ASSERT_TRUE(filter.Upload(tables));
  EXPECT_FALSE(filter.Received({.protocol = 6}));
  EXPECT_FALSE(filter.Sent({.protocol = 17}));
  EXPECT_FALSE(filter.Sent({.protocol = 99}));
  EXPECT_EQ(filter.mode.FilterMode(), kFilterRules) << "block all reads as mode 1";
  EXPECT_EQ(Read(filter.counters.totalPassed), 0u);
  EXPECT_EQ(Read(filter.counters.udpBytesSent), 0u);
  EXPECT_EQ(filter.Hits(1).passed, 0u);
  EXPECT_TRUE(filter.Fetch().empty());

  // Back in rules mode, the same pass rule lets TCP through.
  filter.mode.SetFilterMode(kFilterRules);
  EXPECT_TRUE(filter.Received({.protocol = 6}));
}

TEST(PacketJudge, FirstMatchingRuleDecidesAndIsCounted) {
  FilterHarness filter;
  BlockTables tables;
  tables.tcp = {TcpRule(1, kActionBlock, 22), TcpRule(2, kActionPass, 0),
                TcpRule(3, kActionBlock, 0)};
  ASSERT_TRUE(filter.Upload(tables));

  EXPECT_FALSE(filter.Received({.protocol = 6, .destinationPort = 22}));
  EXPECT_TRUE(filter.Received({.protocol = 6, .destinationPort = 80}));
  EXPECT_TRUE(filter.Received({.protocol = 6, .destinationPort = 81}));
  // Rule 1 blocks port 22 only; ports 80 and 81 fall to rule 2's any-port pass, so rule 3 never
  // counts. The 80 received bytes are two passed packets of 20 IP + 20 TCP.
  EXPECT_EQ(filter.Hits(1).blocked, 1u);
  EXPECT_EQ(filter.Hits(2).passed, 2u);
  EXPECT_EQ(filter.Hits(3).blocked, 0u);
  EXPECT_EQ(Read(filter.counters.totalBlocked), 1u);
  EXPECT_EQ(Read(filter.counters.totalPassed), 2u);
  // A dropped packet adds no bytes; passed ones do.
  EXPECT_EQ(Read(filter.counters.tcpBytesReceived), 80u);
}

// An IP-table match ends judging before the TCP table, and it adds nothing to the per-protocol
// byte counters.
TEST(PacketJudge, IpTableDecidesAloneAndSkipsByteCounters) {
  FilterHarness filter;
  BlockTables tables;
  tables.ip = {Rule{
      .protocol = kIpAny, .action = kActionPass, .ruleId = 1, .second = Single(Ip("10.0.0.2"))}};
  tables.tcp = {TcpRule(2, kActionBlock, 0)};
  ASSERT_TRUE(filter.Upload(tables));

  EXPECT_TRUE(filter.Received({.protocol = 6, .source = "10.0.0.2"}));
  EXPECT_EQ(filter.Hits(1).passed, 1u);
  EXPECT_EQ(filter.Hits(2).blocked, 0u);
  EXPECT_EQ(Read(filter.counters.tcpBytesReceived), 0u);

  // Any other source misses the IP rule and falls through to the TCP table's catch-all block.
  EXPECT_FALSE(filter.Received({.protocol = 6, .source = "10.0.0.3"}));
  EXPECT_EQ(filter.Hits(2).blocked, 1u);
}

// All three rules would block any TCP packet, so a pass with no block total shows that each one is
// skipped.
TEST(PacketJudge, DisabledProgramLevelAndMisfiledRulesAreSkipped) {
  FilterHarness filter;
  BlockTables tables;
  Rule disabled = TcpRule(1, kActionBlock, 0);
  disabled.flags = kRuleFlagDisabled;
  Rule programLevel = TcpRule(2, kActionBlock, 0);
  programLevel.flags = kRuleFlagProgramLevel;
  Rule misfiled = TcpRule(3, kActionBlock, 0);
  misfiled.protocol = kUdp;  // sits in the TCP table
  tables.tcp = {disabled, programLevel, misfiled};
  ASSERT_TRUE(filter.Upload(tables));
  EXPECT_TRUE(filter.Received({.protocol = 6}));
  EXPECT_EQ(Read(filter.counters.totalBlocked), 0u);
}

// A log-and-go-on rule queues a record and keeps searching, and it gains no hit of its own.
TEST(PacketJudge, LogAndGoOnRulesLogThenLetALaterRuleDecide) {
  FilterHarness filter;
  BlockTables tables;
  Rule logger = TcpRule(1, kActionLogAndGoOn, 0);
  logger.flags = kRuleFlagLog;
  tables.tcp = {logger, TcpRule(2, kActionBlock, 22)};
  ASSERT_TRUE(filter.Upload(tables));

  // Rule 2 has no log flag, so the two fetched records are the logger's, one for each packet.
  EXPECT_FALSE(filter.Received({.protocol = 6, .destinationPort = 22}));
  // Nothing after the logger matches port 80: the packet passes, counted nowhere.
  EXPECT_TRUE(filter.Received({.protocol = 6, .destinationPort = 80}));
  EXPECT_EQ(Read(filter.counters.totalPassed), 0u);
  EXPECT_EQ(filter.Hits(1).passed + filter.Hits(1).blocked, 0u);
  EXPECT_EQ(filter.Fetch().size(), 2u);
}

// The ask rule matches first and passes the packet, so rule 2's block is never reached and neither
// total moves.
TEST(PacketJudge, AskActionPassesUncounted) {
  FilterHarness filter;
  BlockTables tables;
  tables.tcp = {TcpRule(1, kActionAsk, 0), TcpRule(2, kActionBlock, 0)};
  ASSERT_TRUE(filter.Upload(tables));
  EXPECT_TRUE(filter.Received({.protocol = 6}));
  EXPECT_EQ(Read(filter.counters.totalPassed) + Read(filter.counters.totalBlocked), 0u);
}

// A blocking rule makes the verdict show whether its direction bits apply. 0x02 is a bare SYN,
// 0x10 an ACK and 0x12 a SYN+ACK.
TEST(PacketJudge, DirectionBits) {
  const struct {
    const char* why;
    std::uint32_t direction;
    std::uint8_t tcpFlags;
    bool received;
    bool applies;
  } kCases[] = {
      {"inbound bit, received", kDirectionInbound, 0x10, true, true},
      {"inbound bit, sent", kDirectionInbound, 0x10, false, false},
      {"outbound bit, sent", kDirectionOutbound, 0x10, false, true},
      {"both bits", kDirectionInbound | kDirectionOutbound, 0x10, false, true},
      {"inbound connect, bare SYN received", kDirectionInboundConnect, 0x02, true, true},
      {"inbound connect, bare SYN sent", kDirectionInboundConnect, 0x02, false, false},
      {"outbound connect, bare SYN sent", kDirectionOutboundConnect, 0x02, false, true},
      {"SYN+ACK is no connection request", kDirectionInboundConnect, 0x12, true, false},
      {"ECN bits above 0x3F do not matter", kDirectionInboundConnect, 0xC2, true, true},
      {"no bits", 0, 0x02, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    FilterHarness filter;
    BlockTables tables;
    Rule rule = TcpRule(1, kActionBlock, 0);
    rule.direction = c.direction;
    tables.tcp = {rule};
    ASSERT_TRUE(filter.Upload(tables));
    const FrameSpec frame{.protocol = 6, .tcpFlags = c.tcpFlags};
    const bool passed = c.received ? filter.Received(frame) : filter.Sent(frame);
    // Each case gets a fresh harness, and a passed packet means the direction did not apply. 0xC2
    // still counts as a bare SYN once the bits above 0x3F are dropped.
    EXPECT_EQ(passed, !c.applies);
  }
}

// For a received packet the local side is the destination; for a sent one it is the source. The
// same four conditions therefore match both traffic directions.
TEST(PacketJudge, LocalAndRemoteFollowTheDirection) {
  FilterHarness filter;
  BlockTables tables;
  Rule rule = TcpRule(1, kActionBlock, 0);
  rule.local = Single(Ip("10.0.0.1"));
  rule.second = Single(Port(80));       // local port
  rule.third = Single(Ip("10.0.0.2"));  // remote address
  rule.fourth = Single(Port(40000));    // remote port
  tables.tcp = {rule};
  ASSERT_TRUE(filter.Upload(tables));
  EXPECT_FALSE(filter.Received({.protocol = 6,
                                .source = "10.0.0.2",
                                .destination = "10.0.0.1",
                                .sourcePort = 40000,
                                .destinationPort = 80}));
  EXPECT_FALSE(filter.Sent({.protocol = 6,
                            .source = "10.0.0.1",
                            .destination = "10.0.0.2",
                            .sourcePort = 80,
                            .destinationPort = 40000}));
  EXPECT_TRUE(filter.Sent({.protocol = 6,
                           .source = "10.0.0.2",
                           .destination = "10.0.0.1",
                           .sourcePort = 40000,
                           .destinationPort = 80}));
}

// Type mask bit 3 and code mask bit 0 select type 3, code 0. Type 8 misses the type mask, and code
// 1 misses the code mask.
TEST(PacketJudge, IcmpMasksUseTypeAndCodeModulo32) {
  FilterHarness filter;
  BlockTables tables;
  tables.icmp = {Rule{.protocol = kIcmp,
                      .action = kActionBlock,
                      .ruleId = 1,
                      .icmpMasks = true,
                      .icmpTypes = 1u << 3,
                      .icmpCodes = 1u << 0}};
  ASSERT_TRUE(filter.Upload(tables));
  EXPECT_FALSE(filter.Received({.protocol = 1, .icmpType = 3}));
  EXPECT_FALSE(filter.Received({.protocol = 1, .icmpType = 35})) << "35 mod 32 is 3";
  EXPECT_TRUE(filter.Received({.protocol = 1, .icmpType = 8}));
  EXPECT_TRUE(filter.Received({.protocol = 1, .icmpType = 3, .icmpCode = 1}));
}

// The rule's local address differs from the frame's, yet the received packet is blocked, while the
// direction bit still spares the sent one.
TEST(PacketJudge, IgmpRulesHaveOnlyDirection) {
  FilterHarness filter;
  BlockTables tables;
  tables.igmp = {Rule{.protocol = kIgmp,
                      .action = kActionBlock,
                      .direction = kDirectionInbound,
                      .ruleId = 1,
                      .local = Single(Ip("1.2.3.4"))}};
  ASSERT_TRUE(filter.Upload(tables));
  EXPECT_FALSE(filter.Received({.protocol = 2})) << "its address condition is ignored";
  EXPECT_TRUE(filter.Sent({.protocol = 2}));
}

// A blocking IP-any rule turns each case into a test of length. A packet passes unjudged when it
// has fewer bytes than the 20-byte header plus what its protocol reads: 14 for TCP (34 in all), 4
// for UDP (24) and 2 for ICMP (22).
TEST(PacketJudge, ShortPacketsPassUnjudged) {
  FilterHarness filter;
  BlockTables tables;
  tables.ip = {Rule{.protocol = kIpAny, .action = kActionBlock, .ruleId = 1}};
  ASSERT_TRUE(filter.Upload(tables));
  const struct {
    const char* why;
    std::uint8_t protocol;
    std::size_t kept;  // bytes of the IP packet the judge is given
    bool passes;
  } kCases[] = {
      {"19 bytes of IP header", 6, 19, true},
      {"TCP needs 14 bytes behind the header", 6, 33, true},
      {"TCP with its flags byte", 6, 34, false},
      {"UDP needs 4", 17, 23, true},
      {"UDP ports present", 17, 24, false},
      {"ICMP needs 2", 1, 21, true},
      {"ICMP type and code present", 1, 22, false},
      {"other protocols need the header only", 47, 20, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const Bytes frame = Frame({.protocol = c.protocol});
    // The 14 link bytes are dropped, and kept is clamped to the IP bytes that the frame really
    // has.
    const Bytes packet(frame.begin() + 14,
                       frame.begin() + 14 + std::min(c.kept, frame.size() - 14));
    EXPECT_EQ(filter.judge.JudgePacket(packet, 1500, PacketDirection::kReceived), c.passes);
  }
}

// Kind-1 records carry the packet's details at fixed offsets, by the rule's table.
TEST(PacketJudge, PacketLogRecordLayout) {
  // The TCP rule blocks and logs, the ICMP rule passes every type and code through all-ones masks,
  // and the IGMP rule only logs, so the IGMP packet passes undecided.
  FilterHarness filter;
  BlockTables tables;
  Rule tcp = TcpRule(7, kActionBlock, 80);
  tcp.flags = kRuleFlagLog | kRuleFlagAlarm;
  tcp.blockedHits = 5;
  tcp.passedHits = 9;
  tables.tcp = {tcp};
  tables.icmp = {Rule{.protocol = kIcmp,
                      .action = kActionPass,
                      .flags = kRuleFlagLog,
                      .ruleId = 8,
                      .icmpMasks = true,
                      .icmpTypes = ~0u,
                      .icmpCodes = ~0u}};
  tables.igmp = {
      Rule{.protocol = kIgmp, .action = kActionLogAndGoOn, .flags = kRuleFlagLog, .ruleId = 9}};
  ASSERT_TRUE(filter.Upload(tables));

  EXPECT_FALSE(filter.Received({.protocol = 6,
                                .source = "192.168.1.9",
                                .destination = "10.0.0.1",
                                .sourcePort = 5555,
                                .destinationPort = 80,
                                .tcpFlags = 0x02,
                                .payload = 6}));
  EXPECT_TRUE(filter.Sent({.protocol = 1,
                           .source = "10.0.0.1",
                           .destination = "8.8.4.4",
                           .icmpType = 11,
                           .icmpCode = 1}));
  EXPECT_TRUE(filter.Sent({.protocol = 2, .source = "10.0.0.1", .destination = "224.0.0.22"}));

  const auto records = filter.Fetch();
  ASSERT_EQ(records.size(), 3u);
  const Bytes& t = records[0];
  EXPECT_EQ(GetLe(t, 0, 8), std::uint64_t(filter.clock.now - 3)) << "time stamp";
  EXPECT_EQ(GetLe(t, 8, 4), 1u) << "kind";
  EXPECT_EQ(GetLe(t, 12, 4), 0u) << "answer";
  // 46 = 20 IP + 20 TCP + 6 payload.
  EXPECT_EQ(GetLe(t, 16, 4), 46u) << "IP total length, host order";
  EXPECT_EQ(GetLe(t, 20, 4), kTcp) << "rule protocol";
  EXPECT_EQ(GetLe(t, 24, 4), kActionBlock);
  EXPECT_EQ(GetLe(t, 28, 4), 8u) << "bare SYN received";
  EXPECT_EQ(GetLe(t, 32, 4), std::uint64_t(kRuleFlagLog | kRuleFlagAlarm));
  EXPECT_EQ(GetLe(t, 36, 4), 7u) << "rule id";
  // The record holds the hit counts as they stood before this match; the block then raises the
  // blocked count from 5 to 6.
  EXPECT_EQ(GetLe(t, 40, 4), 5u) << "blocked hits before this match";
  EXPECT_EQ(GetLe(t, 44, 4), 9u);
  EXPECT_EQ(GetLe(t, 48, 4), Ip("10.0.0.1")) << "local address";
  EXPECT_EQ(GetLe(t, 52, 2), Port(80)) << "local port";
  EXPECT_EQ(GetLe(t, 54, 4), Ip("192.168.1.9")) << "remote address";
  EXPECT_EQ(GetLe(t, 58, 2), Port(5555)) << "remote port";
  // Bytes 60 to 219 of a TCP record stay zero.
  for (std::size_t i = 60; i < 220; ++i) ASSERT_EQ(t[i], std::byte{0}) << "byte " << i;
  EXPECT_EQ(filter.Hits(7).blocked, 6u);

  // ICMP records put source and destination at 48 and 52, then type and code as 4-byte values at
  // 56 and 60.
  const Bytes& i = records[1];
  EXPECT_EQ(GetLe(i, 20, 4), kIcmp);
  EXPECT_EQ(GetLe(i, 28, 4), 2u) << "out";
  EXPECT_EQ(GetLe(i, 48, 4), Ip("10.0.0.1"));
  EXPECT_EQ(GetLe(i, 52, 4), Ip("8.8.4.4"));
  EXPECT_EQ(GetLe(i, 56, 4), 11u) << "ICMP type";
  EXPECT_EQ(GetLe(i, 60, 4), 1u) << "ICMP code";

  // IGMP records keep the same address slots but carry no type, so offset 56 stays zero.
  const Bytes& g = records[2];
  EXPECT_EQ(GetLe(g, 20, 4), kIgmp);
  EXPECT_EQ(GetLe(g, 24, 4), std::uint64_t(kActionLogAndGoOn));
  EXPECT_EQ(GetLe(g, 48, 4), Ip("10.0.0.1"));
  EXPECT_EQ(GetLe(g, 52, 4), Ip("224.0.0.22"));
  EXPECT_EQ(GetLe(g, 56, 4), 0u);
}

// Each of the 250 blocks tries to queue a record, but the queue holds only kCapacity. The verdicts
// and hit counts still reach 250.
TEST(PacketJudge, LogRecordsStopAtTheQueueLimitWithoutChangingVerdicts) {
  FilterHarness filter;
  BlockTables tables;
  Rule rule = TcpRule(1, kActionBlock, 0);
  rule.flags = kRuleFlagLog;
  tables.tcp = {rule};
  ASSERT_TRUE(filter.Upload(tables));
  for (int i = 0; i < 250; ++i) ASSERT_FALSE(filter.Received({.protocol = 6}));
  EXPECT_EQ(filter.events.QueuedCount(), EventQueue::kCapacity);
  EXPECT_EQ(filter.Hits(1).blocked, 250u);
}

// Run under ThreadSanitizer too: judges on several threads while uploads and inserts replace
// the set they read.
TEST(PacketJudge, ConcurrentJudgingAndUploads) {
  FilterHarness filter;
  BlockTables tables;
  tables.tcp = {TcpRule(1, kActionBlock, 22), TcpRule(2, kActionPass, 0)};
  ASSERT_TRUE(filter.Upload(tables));
  const Bytes blocked = Frame({.protocol = 6, .destinationPort = 22});
  const Bytes passed = Frame({.protocol = 6, .destinationPort = 80});

  std::atomic<bool> wrong{false};
  std::vector<std::thread> judges;
  // Three threads each judge a pass frame and a block frame 2000 times, and any wrong verdict sets
  // the flag.
  for (int t = 0; t < 3; ++t) {
    judges.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (!filter.inspector.InspectFrame(passed, 80, PacketDirection::kReceived) ||
            filter.inspector.InspectFrame(blocked, 80, PacketDirection::kReceived))
          wrong = true;
      }
    });
  }
  // The main thread meanwhile re-uploads the same tables and inserts pass rules with before-id 0,
  // which appends them behind rule 2's any-port pass. Neither change may alter a verdict.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(filter.Upload(tables));
    ASSERT_TRUE(
        filter.rules.InsertPacketRule(0, ToPacketRule(TcpRule(100 + i, kActionPass, 9)), {}));
  }
  for (auto& judge : judges) judge.join();
  EXPECT_FALSE(wrong);
  // 3 × 2000 × 2 = 12000 verdicts, each counted once as passed or blocked across every swap of the
  // set.
  EXPECT_EQ(Read(filter.counters.totalPassed) + Read(filter.counters.totalBlocked), 12000u);
}

}  // namespace
}  // namespace pylo::testing
