/*
 * Tests the pure list edits behind the rule editors: grouping packet rules by protocol, working
 * out where a selected row may move and moving it, finding an application rule by path, turning a
 * rule's on/off mark into access bits or flags and back, naming protocols and choosing a fresh
 * packet rule id. Packet rules carry only a protocol and a name, and results are compared as lists
 * of names, so an expected order reads directly. Table-driven tests push each row's why text
 * through SCOPED_TRACE so that a failing row names itself.
 */
#include "app/link/rule_list_edits.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace kest {
namespace {

// A packet rule named "<protocol name><n>", so that an order reads at a glance.
PacketRuleItem Packet(std::uint32_t protocol, const std::string& name) {
  // Only protocol and name are set; every other field keeps PacketRuleItem's default.
  PacketRuleItem rule;
  rule.rule.protocol = protocol;
  rule.name = name;
  return rule;
}

std::vector<PacketRuleItem> Packets(
    const std::vector<std::pair<std::uint32_t, std::string>>& list) {
  std::vector<PacketRuleItem> rules;
  for (const auto& [protocol, name] : list) rules.push_back(Packet(protocol, name));
  return rules;
}

// Reducing rules to names lets EXPECT_EQ print a readable diff of two orders.
std::vector<std::string> Names(const std::vector<PacketRuleItem>& rules) {
  std::vector<std::string> names;
  for (const PacketRuleItem& rule : rules) names.push_back(rule.name);
  return names;
}

// These values follow the group order GroupByProtocol sorts into, and ProtocolName maps 0, 2 and 4
// to IP, IGMP and UDP as its test shows.
constexpr std::uint32_t kIp = 0, kIcmp = 1, kIgmp = 2, kTcp = 3, kUdp = 4;

// The grouping is stable: rules keep their relative order inside a protocol. Numbers outside 0 to
// 4 form one trailing group in input order, so 9 stays ahead of 7 instead of being sorted by
// value.
TEST(GroupByProtocol, GroupsInTableOrderAndKeepsEachGroupsOrder) {
  const struct {
    const char* why;
    std::vector<std::pair<std::uint32_t, std::string>> rules;
    std::vector<std::string> expected;
  } kCases[] = {
      {"a new ICMP rule appended goes behind the ICMP rules, before IGMP and TCP",
       {{kIp, "ip1"}, {kIcmp, "icmp1"}, {kIgmp, "igmp1"}, {kTcp, "tcp1"}, {kIcmp, "icmp2"}},
       {"ip1", "icmp1", "icmp2", "igmp1", "tcp1"}},
      {"rules of one protocol keep their relative order",
       {{kUdp, "udp1"}, {kTcp, "tcp1"}, {kUdp, "udp2"}, {kIp, "ip1"}, {kTcp, "tcp2"}},
       {"ip1", "tcp1", "tcp2", "udp1", "udp2"}},
      {"a grouped list stays as it is", {{kIp, "ip1"}, {kTcp, "tcp1"}}, {"ip1", "tcp1"}},
      {"an unknown protocol number is kept, behind UDP",
       {{9, "odd"}, {kUdp, "udp1"}, {kIp, "ip1"}, {7, "odd2"}},
       {"ip1", "udp1", "odd", "odd2"}},
      {"an empty list", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    std::vector<PacketRuleItem> rules = Packets(c.rules);
    // The grouping rewrites the vector in place, so the same vector is read back afterwards.
    GroupByProtocol(rules);
    EXPECT_EQ(Names(rules), c.expected);
  }
}

// A move is allowed only onto a neighbour of the same protocol: row 2 (tcp1) sits under icmp1, so
// it cannot go up, and row 3 (tcp2) sits above udp1, so it cannot go down. The selection is an int
// where -1 means none, and an index at or past the size gives no target.
TEST(PacketMoveTarget, MovesStayInsideTheProtocolGroup) {
  // ip1 | icmp1 | tcp1 tcp2 | udp1
  const std::vector<PacketRuleItem> rules =
      Packets({{kIp, "ip1"}, {kIcmp, "icmp1"}, {kTcp, "tcp1"}, {kTcp, "tcp2"}, {kUdp, "udp1"}});
  const struct {
    const char* why;
    int selected;
    RuleMove move;
    std::optional<std::size_t> target;
  } kCases[] = {
      {"the first TCP rule under an ICMP rule cannot go up", 2, RuleMove::kUp, std::nullopt},
      {"the first TCP rule can go down within TCP", 2, RuleMove::kDown, 3},
      {"the second TCP rule can go up", 3, RuleMove::kUp, 2},
      {"the last TCP rule cannot go down onto UDP", 3, RuleMove::kDown, std::nullopt},
      {"the first row never goes up", 0, RuleMove::kUp, std::nullopt},
      {"the last row never goes down", 4, RuleMove::kDown, std::nullopt},
      {"nothing selected", -1, RuleMove::kDown, std::nullopt},
      {"a row past the end", 5, RuleMove::kUp, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(PacketMoveTarget(rules, c.selected, c.move), c.target);
  }
}

// Application rules have no groups, so only the list bounds limit a move; with a count of 0 even
// selection 0 is out of range.
TEST(AppMoveTarget, AnyNeighbourInTheList) {
  const struct {
    const char* why;
    std::size_t count;
    int selected;
    RuleMove move;
    std::optional<std::size_t> target;
  } kCases[] = {
      {"up from the middle", 3, 1, RuleMove::kUp, 0},
      {"down from the middle", 3, 1, RuleMove::kDown, 2},
      {"the first row never goes up", 3, 0, RuleMove::kUp, std::nullopt},
      {"the last row never goes down", 3, 2, RuleMove::kDown, std::nullopt},
      {"a single rule stays", 1, 0, RuleMove::kDown, std::nullopt},
      {"nothing selected", 3, -1, RuleMove::kUp, std::nullopt},
      {"an empty list", 0, 0, RuleMove::kDown, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(AppMoveTarget(c.count, c.selected, c.move), c.target);
  }
}

// A move swaps the whole item with its neighbour and returns the moved rule's new index; a refused
// move returns nullopt and leaves the list as it was.
TEST(MoveRule, TheRuleTradesPlacesWithItsNeighbourWithAllItHolds) {
  std::vector<AppRuleItem> apps(3);
  apps[0].path = "/bin/a";
  apps[1].path = "/bin/b";
  // Non-default access and a port list on the middle rule show that the swap carries more than the
  // path.
  apps[1].rule.access = 7;
  apps[1].Values(AppList::kTcpRemotePort) = {80, 443};
  apps[2].path = "/bin/c";
  EXPECT_EQ(MoveAppRule(apps, 1, RuleMove::kUp), std::optional<std::size_t>(0));
  EXPECT_EQ(apps[0].path, "/bin/b");
  // The unary plus hands EXPECT_EQ, which binds its arguments by reference, a plain integer value
  // instead of the field itself.
  EXPECT_EQ(+apps[0].rule.access, 7u);
  EXPECT_EQ(apps[0].Values(AppList::kTcpRemotePort), (std::vector<std::uint32_t>{80, 443}));
  EXPECT_EQ(apps[1].path, "/bin/a");
  EXPECT_EQ(MoveAppRule(apps, 0, RuleMove::kUp), std::nullopt);
  EXPECT_EQ(apps[0].path, "/bin/b");

  // tcp1 at index 1 sits under icmp1, so up is refused; down swaps it with tcp2 and reports index
  // 2.
  std::vector<PacketRuleItem> packets = Packets({{kIcmp, "icmp1"}, {kTcp, "tcp1"}, {kTcp, "tcp2"}});
  EXPECT_EQ(MovePacketRule(packets, 1, RuleMove::kUp), std::nullopt);  // across groups
  EXPECT_EQ(Names(packets), (std::vector<std::string>{"icmp1", "tcp1", "tcp2"}));
  EXPECT_EQ(MovePacketRule(packets, 1, RuleMove::kDown), std::optional<std::size_t>(2));
  EXPECT_EQ(Names(packets), (std::vector<std::string>{"icmp1", "tcp2", "tcp1"}));
}

// Matching is exact and case-sensitive, a prefix does not match, and of two equal paths the first
// index, 1, is returned.
TEST(FindAppRule, ExactPathOnly) {
  std::vector<AppRuleItem> rules(3);
  rules[0].path = "/usr/bin/Curl";
  rules[1].path = "/usr/bin/curl";
  rules[2].path = "/usr/bin/curl";
  EXPECT_EQ(FindAppRule(rules, "/usr/bin/curl"), std::optional<std::size_t>(1));
  EXPECT_EQ(FindAppRule(rules, "/usr/bin/cur"), std::nullopt);
  EXPECT_EQ(FindAppRule({}, "/usr/bin/curl"), std::nullopt);
}

// For the rows taken as simple, the rule is marked when it grants something beyond the ask bit,
// whatever matchAction holds; for the detailed access values 0x17 and 0x12 only a pass matchAction
// marks it.
TEST(AppRuleMarked, SimpleRulesByAccessDetailedOnesByTheirAction) {
  const struct {
    const char* why;
    std::uint32_t access;
    std::uint32_t matchAction;
    bool marked;
  } kCases[] = {
      {"a simple rule allowing TCP", pylo::kAccessTcp, pylo::kActionBlock, true},
      {"a simple rule allowing nothing", 0, pylo::kActionPass, false},
      {"a simple rule with only the ask bit", pylo::kAccessAsk, pylo::kActionPass, false},
      {"a detailed rule that passes what it matches", 0x17, pylo::kActionPass, true},
      {"a detailed rule that blocks what it matches", 0x17, pylo::kActionBlock, false},
      {"a detailed rule that asks", 0x12, pylo::kActionAsk, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    AppRuleItem rule;
    rule.rule.access = c.access;
    rule.rule.matchAction = c.matchAction;
    EXPECT_EQ(AppRuleMarked(rule), c.marked);
  }
}

// Marking overwrites access and matchAction whatever they held before, giving 7 and 0 when set and
// 0 and 1 when cleared.
TEST(ApplyAppRuleMark, TheMarkDecidesOutright) {
  AppRuleItem rule;
  rule.rule.access = 0x32;  // TCP, detailed, ask
  rule.rule.matchAction = pylo::kActionAsk;
  rule.rule.defaultAction = pylo::kActionAsk;
  ApplyAppRuleMark(rule, true);
  EXPECT_EQ(+rule.rule.access, 7u);
  EXPECT_EQ(+rule.rule.matchAction, 0u);
  ApplyAppRuleMark(rule, false);
  EXPECT_EQ(+rule.rule.access, 0u);
  EXPECT_EQ(+rule.rule.matchAction, 1u);
  EXPECT_EQ(+rule.rule.defaultAction, std::uint32_t{pylo::kActionAsk});  // untouched
}

// Starting from the ask bit alone, the call must add its bits without clearing the one already
// set.
TEST(MakeDetailedAppRule, AllThreeSectionsCountAndOtherBitsStay) {
  AppRuleItem rule;
  rule.rule.access = pylo::kAccessAsk;
  MakeDetailedAppRule(rule);
  EXPECT_EQ(+rule.rule.access, 0x37u);
}

// The mark is the inverse of the disabled flag: setting it clears only that flag, clearing it sets
// only that flag, and the log and program-level flags survive both.
TEST(PacketRuleMark, FollowsTheDisabledBitAlone) {
  PacketRuleItem rule;
  rule.rule.flags = pylo::kRuleFlagLog | pylo::kRuleFlagProgramLevel | pylo::kRuleFlagDisabled;
  EXPECT_FALSE(PacketRuleMarked(rule));
  ApplyPacketRuleMark(rule, true);
  EXPECT_TRUE(PacketRuleMarked(rule));
  EXPECT_EQ(+rule.rule.flags, std::uint32_t{pylo::kRuleFlagLog | pylo::kRuleFlagProgramLevel});
  ApplyPacketRuleMark(rule, false);
  EXPECT_EQ(+rule.rule.flags, std::uint32_t{pylo::kRuleFlagLog | pylo::kRuleFlagProgramLevel |
                                            pylo::kRuleFlagDisabled});
}

// Only 0 to 4 are named; 5, one past the table, gives an empty string.
TEST(ProtocolName, TheFiveAndNoOther) {
  EXPECT_EQ(ProtocolName(0), "IP");
  EXPECT_EQ(ProtocolName(2), "IGMP");
  EXPECT_EQ(ProtocolName(4), "UDP");
  EXPECT_EQ(ProtocolName(5), "");
}

// The usual answer is one more than the highest id: {7, 3, 12} gives 13 and {0, 0} gives 1. When
// UINT32_MAX is taken, one more would wrap to 0, so the lowest free id from 1 is taken instead:
// {UINT32_MAX, 0, 1, 2, 4} gives 3.
TEST(UnusedPacketRuleId, NoRuleOfTheListCarriesIt) {
  const auto withIds = [](std::vector<std::uint32_t> ids) {
    std::vector<PacketRuleItem> rules(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) rules[i].rule.ruleId = ids[i];
    return rules;
  };
  const struct {
    const char* why;
    std::vector<std::uint32_t> ids;
    std::uint32_t expected;
  } kCases[] = {
      {"an empty list starts at 1", {}, 1},
      {"new rules made before all carry 0", {0, 0}, 1},
      {"one past the highest, in any order", {7, 3, 12}, 13},
      {"the highest id taken: the first gap from 1", {UINT32_MAX, 0, 1, 2, 4}, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(UnusedPacketRuleId(withIds(c.ids)), c.expected);
  }
}

}  // namespace
}  // namespace kest
