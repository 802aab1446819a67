/*
 * Checks how packet rule sets are read from a block, checked against it and written back, and how
 * the store swaps whole sets. A block starts with a 36-byte header holding the total size, a
 * reference count, five table offsets counted from the header's end, and the pool's byte count and
 * offset. Each table is a 4-byte rule count followed by 100-byte rules, and list conditions name a
 * run of shared pool values by count and start index. FromBlock refuses any block whose sizes,
 * offsets, counts or lists reach outside it. The store hands out its current set through Acquire
 * and replaces it whole on upload or insert, while a handle already acquired keeps its old set.
 */
#include "driver/logic/packet_rule_set.h"

#include <gtest/gtest.h>

#include <functional>

#include "driver/logic/packet_rule_store.h"
#include "tests/driver/logic/fixtures.h"

namespace pylo::testing {
namespace {

// Rule ids of one table, in stored order.
std::vector<std::uint32_t> Ids(const PacketRuleSet& set, RuleProtocol table) {
  std::vector<std::uint32_t> ids;
  for (const PacketRule& rule : set.Table(table)) ids.push_back(rule.ruleId);
  return ids;
}

// Rule 1's local list is 1 value at pool index 0, and rule 4's fourth list is 2 values from index
// 1, the two ports.
BlockTables MixedTables() {
  BlockTables t;
  t.ip = {Rule{.protocol = 0, .ruleId = 1, .local = List(1, 0)}};
  t.icmp = {Rule{.protocol = 1, .ruleId = 2}};
  t.igmp = {Rule{.protocol = 2, .ruleId = 3}};
  t.tcp = {Rule{.protocol = 3, .ruleId = 4, .fourth = List(2, 1)},
           Rule{.protocol = 3, .ruleId = 5}};
  t.udp = {Rule{.protocol = 4, .ruleId = 6}};
  t.pool = {Ip("10.0.0.1"), Port(80), Port(443)};
  return t;
}

TEST(PacketRuleSet, ReadsTheDesktopLayout) {
  const Bytes block = DesktopBlock(MixedTables());
  const auto set = PacketRuleSet::FromBlock(block);
  ASSERT_TRUE(set);
  EXPECT_EQ(Ids(*set, RuleProtocol::kIp), std::vector<std::uint32_t>{1});
  EXPECT_EQ(Ids(*set, RuleProtocol::kIcmp), std::vector<std::uint32_t>{2});
  EXPECT_EQ(Ids(*set, RuleProtocol::kIgmp), std::vector<std::uint32_t>{3});
  EXPECT_EQ(Ids(*set, RuleProtocol::kTcp), (std::vector<std::uint32_t>{4, 5}));
  EXPECT_EQ(Ids(*set, RuleProtocol::kUdp), std::vector<std::uint32_t>{6});
  EXPECT_EQ(set->Pool().size(), 3u);
  // TotalSize reads back as the block's exact length.
  EXPECT_EQ(set->TotalSize(), block.size());
  ASSERT_NE(set->Find(4), nullptr);
  // The fourth condition reads back with a count of 2.
  EXPECT_EQ(+set->Find(4)->condition4.first, 2u);
  EXPECT_EQ(set->Find(99), nullptr);
}

// Fifty bytes past the header's total size are not read.
TEST(PacketRuleSet, TrailingBytesBeyondTotalSizeAreIgnored) {
  Bytes block = DesktopBlock(MixedTables());
  block.resize(block.size() + 50, std::byte{0xEE});
  EXPECT_TRUE(PacketRuleSet::FromBlock(block));
}

// Each mutation of a good block makes it reach outside itself; all must be refused.
TEST(PacketRuleSet, RefusesBlocksThatReachOutsideThemselves) {
  const Bytes good = DesktopBlock(MixedTables());
  const std::size_t total = good.size();
  // The TCP offset at byte 8 counts from the end of the 36-byte header, and the table starts with
  // a 4-byte rule count, so its first rule begins 4 bytes later.
  const std::size_t tcpOffset = GetLe(good, 8, 4);
  const std::size_t firstTcpRule = 36 + tcpOffset + 4;
  // Among the cases: moving the IP offset at byte 16 leaves only 3 bytes for a 4-byte count, and
  // 16 pool bytes are claimed where 12 exist. The list cases write rule 4's list count at byte 56
  // and start at byte 60, asking for 3 values from index 1 of a 3-value pool or wrapping the
  // index. Cutting TotalSize by 4 drops the last pool value.
  const struct {
    const char* why;
    std::function<void(Bytes&)> spoil;
  } kCases[] = {
      {"shorter than a header", [](Bytes& b) { b.resize(35); }},
      {"TotalSize below 36", [](Bytes& b) { PutLe(b, 0, 35, 4); }},
      {"TotalSize larger than what was given", [&](Bytes& b) { PutLe(b, 0, total + 1, 4); }},
      {"table offset past the block", [&](Bytes& b) { PutLe(b, 16, total, 4); }},
      {"table count with no room for it", [&](Bytes& b) { PutLe(b, 16, total - 36 - 3, 4); }},
      {"rule count past the block", [&](Bytes& b) { PutLe(b, 36 + tcpOffset, 1000, 4); }},
      {"huge rule count", [&](Bytes& b) { PutLe(b, 36 + tcpOffset, 0xFFFFFFFF, 4); }},
      {"pool past the block", [&](Bytes& b) { PutLe(b, 28, 16, 4); }},
      {"pool offset wraps", [&](Bytes& b) { PutLe(b, 32, 0xFFFFFFFC, 4); }},
      {"list past the pool", [&](Bytes& b) { PutLe(b, firstTcpRule + 56, 3, 4); }},
      {"list index wraps", [&](Bytes& b) { PutLe(b, firstTcpRule + 60, 0xFFFFFFFF, 4); }},
      {"TotalSize cuts the pool", [&](Bytes& b) { PutLe(b, 0, total - 4, 4); }},
  };
  // The unspoiled block must load, so each refusal comes from its own single change.
  ASSERT_TRUE(PacketRuleSet::FromBlock(good));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    Bytes bad = good;
    c.spoil(bad);
    EXPECT_FALSE(PacketRuleSet::FromBlock(bad));
  }
}

TEST(PacketRuleSet, ListsInConditionsTheTableDoesNotReadAreNotChecked) {
  BlockTables t;
  // An ICMP rule's bytes 46-53 are masks, and IGMP rules read no conditions at all.
  t.icmp = {Rule{.protocol = 1, .ruleId = 1, .third = List(50, 50)}};
  t.igmp = {Rule{.protocol = 2, .ruleId = 2, .local = List(50, 50)}};
  EXPECT_TRUE(PacketRuleSet::FromBlock(DesktopBlock(t)));
  // ICMP rules do read their second condition, so the same out-of-pool list is refused there.
  t.icmp[0].second = List(50, 50);
  EXPECT_FALSE(PacketRuleSet::FromBlock(DesktopBlock(t)));
}

// A TotalSize of 10, below the 36-byte header, is refused, and Acquire still returns the set from
// before.
TEST(PacketRuleStore, BadUploadKeepsTheCurrentSet) {
  PacketRuleStore store;
  EXPECT_FALSE(store.Acquire());
  ASSERT_TRUE(store.ReplacePacketRules(DesktopBlock(MixedTables())));
  const auto before = store.Acquire();
  Bytes bad = DesktopBlock(MixedTables());
  PutLe(bad, 0, 10, 4);
  EXPECT_FALSE(store.ReplacePacketRules(bad));
  EXPECT_EQ(store.Acquire(), before);
}

// Replacing the set with an empty block leaves the earlier handle reading TCP ids 4 and 5.
TEST(PacketRuleStore, ReaderKeepsItsSetAcrossAnUpload) {
  PacketRuleStore store;
  ASSERT_TRUE(store.ReplacePacketRules(DesktopBlock(MixedTables())));
  const auto reading = store.Acquire();
  ASSERT_TRUE(store.ReplacePacketRules(DesktopBlock({})));
  EXPECT_NE(store.Acquire(), reading);
  EXPECT_EQ(Ids(*reading, RuleProtocol::kTcp), (std::vector<std::uint32_t>{4, 5}));
}

// Rule 50's lists point at its own two values, 0 and 1. The store appends those values to the pool
// at indices 3 and 4 and rebases the lists. The rule is placed before the given id in its own
// table, or at the end for id 0. A before-id that its table lacks, or an unknown protocol, leaves
// it unplaced, yet the block still grows by the 100-byte rule and 8 bytes of values.
TEST(PacketRuleStore, InsertPlacesTheRuleAndRebasesItsLists) {
  const struct {
    const char* why;
    std::uint32_t protocol;
    std::uint32_t beforeId;
    RuleProtocol table;
    std::vector<std::uint32_t> ids;
  } kCases[] = {
      {"before an id", 3, 5, RuleProtocol::kTcp, {4, 50, 5}},
      {"before the first", 3, 4, RuleProtocol::kTcp, {50, 4, 5}},
      {"id 0 appends", 3, 0, RuleProtocol::kTcp, {4, 5, 50}},
      {"into another table", 4, 0, RuleProtocol::kUdp, {6, 50}},
      {"an id only another table carries", 4, 5, RuleProtocol::kUdp, {6}},
      {"an id nobody carries", 3, 77, RuleProtocol::kTcp, {4, 5}},
      {"unknown protocol", 9, 0, RuleProtocol::kTcp, {4, 5}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    PacketRuleStore store;
    ASSERT_TRUE(store.ReplacePacketRules(DesktopBlock(MixedTables())));
    const std::uint32_t oldTotal = store.Acquire()->TotalSize();
    const std::uint32_t values[] = {Ip("10.9.9.9"), Port(25)};
    Rule added{.protocol = c.protocol, .ruleId = 50, .local = List(1, 0), .fourth = List(1, 1)};
    ASSERT_TRUE(store.InsertPacketRule(c.beforeId, ToPacketRule(added), values));

    const auto set = store.Acquire();
    EXPECT_EQ(Ids(*set, c.table), c.ids);
    EXPECT_EQ(set->TotalSize(), oldTotal + 100 + 8) << "the block grows even when unplaced";
    ASSERT_EQ(set->Pool().size(), 5u);
    EXPECT_EQ(set->Pool()[3], Ip("10.9.9.9"));
    EXPECT_EQ(set->Pool()[4], Port(25));
    // The uploaded rules' lists still point at their own values.
    EXPECT_EQ(+set->Find(4)->condition4.second, 1u);
    EXPECT_EQ(+set->Find(1)->localAddress.second, 0u);
    if (const PacketRule* rule = set->Find(50)) {
      EXPECT_EQ(+rule->localAddress.second, 3u);
      // The fourth condition is checked only for TCP and UDP rules.
      if (c.protocol == 3 || c.protocol == 4) EXPECT_EQ(+rule->condition4.second, 4u);
    }
  }
}

// Rule 60 is appended, then rule 61 goes before it. The pool grows from 3 to 5 to 6 values, and
// each list must still land on its own values.
TEST(PacketRuleStore, TwoInsertsKeepEveryList) {
  PacketRuleStore store;
  ASSERT_TRUE(store.ReplacePacketRules(DesktopBlock(MixedTables())));
  const std::uint32_t first[] = {Port(8000), Port(8001)};
  const std::uint32_t second[] = {Ip("172.16.0.1")};
  ASSERT_TRUE(store.InsertPacketRule(
      0, ToPacketRule(Rule{.protocol = 3, .ruleId = 60, .second = List(2, 0)}), first));
  ASSERT_TRUE(store.InsertPacketRule(
      60, ToPacketRule(Rule{.protocol = 3, .ruleId = 61, .third = List(1, 0)}), second));
  const auto set = store.Acquire();
  EXPECT_EQ(Ids(*set, RuleProtocol::kTcp), (std::vector<std::uint32_t>{4, 5, 61, 60}));
  const auto pool = set->Pool();
  const PacketRule* r4 = set->Find(4);
  const PacketRule* r60 = set->Find(60);
  const PacketRule* r61 = set->Find(61);
  EXPECT_EQ(pool[r4->condition4.second], Port(80));
  EXPECT_EQ(pool[r4->condition4.second + 1], Port(443));
  EXPECT_EQ(pool[r60->condition2.second], Port(8000));
  EXPECT_EQ(pool[r60->condition2.second + 1], Port(8001));
  EXPECT_EQ(pool[r61->condition3.second], Ip("172.16.0.1"));
}

// Inserting fails with no set, then fails again because the list of 3 has only 2 values, and that
// failure leaves the current set in place.
TEST(PacketRuleStore, InsertRefusals) {
  PacketRuleStore store;
  const PacketRule rule = ToPacketRule(Rule{.protocol = 3, .ruleId = 9, .local = List(3, 0)});
  const std::uint32_t values[] = {1, 2};
  EXPECT_FALSE(store.InsertPacketRule(0, rule, values)) << "no current set";
  ASSERT_TRUE(store.ReplacePacketRules(DesktopBlock(MixedTables())));
  const auto before = store.Acquire();
  EXPECT_FALSE(store.InsertPacketRule(0, rule, values)) << "its list reaches past its values";
  EXPECT_EQ(store.Acquire(), before);
}

// A blocked count and an action changed through ReplaceAction must carry over into the set built
// by an insert.
TEST(PacketRuleStore, InsertKeepsHitCountsAndChangedActions) {
  PacketRuleStore store;
  ASSERT_TRUE(store.ReplacePacketRules(DesktopBlock(MixedTables())));
  {
    auto found = store.FindPacketRule(5);
    ASSERT_TRUE(found);
    found->set->CountBlocked(*found->rule);
    EXPECT_TRUE(found->set->ReplaceAction(*found->rule, kActionPass, kActionBlock));
  }
  ASSERT_TRUE(store.InsertPacketRule(0, ToPacketRule(Rule{.protocol = 4, .ruleId = 70}), {}));
  const auto found = store.FindPacketRule(5);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->set->HitsOf(*found->rule).blocked, 1u);
  EXPECT_EQ(found->set->ActionOf(*found->rule), std::uint32_t{kActionBlock});
}

// Each table is 4 + 100 × rules bytes: IP at 0 (1 rule, to 104), TCP 2 rules (to 308), UDP 1 (to
// 412), ICMP now 2 (to 616), IGMP 1 (to 720). The 12-byte pool of 3 values follows, for 36 + 720 +
// 12 = 768 bytes.
TEST(PacketRuleSet, EncodeUsesTheDaemonsLayout) {
  const auto set = PacketRuleSet::FromBlock(DesktopBlock(MixedTables()));
  ASSERT_TRUE(set);
  const auto grown = set->WithInsertedRule(0, ToPacketRule(Rule{.protocol = 1, .ruleId = 8}), {});
  ASSERT_TRUE(grown);
  const std::vector<std::byte> raw = grown->Encode();
  const Bytes block(raw.begin(), raw.end());
  EXPECT_EQ(GetLe(block, 0, 4), block.size());
  EXPECT_EQ(GetLe(block, 4, 4), 1u) << "reference count";
  // IP, TCP, UDP, ICMP, IGMP from offset 0.
  EXPECT_EQ(GetLe(block, 16, 4), 0u);
  EXPECT_EQ(GetLe(block, 8, 4), 104u);
  EXPECT_EQ(GetLe(block, 12, 4), 308u);
  EXPECT_EQ(GetLe(block, 20, 4), 412u);
  EXPECT_EQ(GetLe(block, 24, 4), 616u);
  EXPECT_EQ(GetLe(block, 36 + 412, 4), 2u) << "ICMP rule count";
  // The new ICMP rule is second in its table, and its id sits 16 bytes into the rule.
  EXPECT_EQ(GetLe(block, 36 + 412 + 4 + 100 + 16, 4), 8u) << "the new ICMP rule's id";
  EXPECT_EQ(GetLe(block, 32, 4), 720u) << "pool behind the tables";
  EXPECT_EQ(GetLe(block, 28, 4), 12u);
  // Reading it back gives the same set.
  const auto again = PacketRuleSet::FromBlock(block);
  ASSERT_TRUE(again);
  // Encoding the read-back block gives the same bytes again.
  EXPECT_EQ(again->Encode(), raw);
}

}  // namespace
}  // namespace pylo::testing
