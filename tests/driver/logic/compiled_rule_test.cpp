/*
 * Checks that a rule compiled by CompileRule and tested with Holds agrees with the stored-form
 * matchers MatchAddress and MatchPort for every rule table. Draw gives seeded values clustered on
 * a few addresses and ports so that conditions and packets meet often. ConditionsHold gives the
 * reference answer each compiled rule is compared with. A second test checks that ICMP rules take
 * their type and code masks from the bytes of the third condition.
 */
#include "driver/logic/compiled_rule.h"

#include "driver/logic/packet_rule_set.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/driver/logic/fixtures.h"

namespace pylo::testing {
namespace {

// Values drawn from a few, so that conditions and packets meet often, around the byte-order
// edges where a wrong conversion shows.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : random_(seed) {}

  std::uint32_t Pick(std::initializer_list<std::uint32_t> values) {
    // Below(size) gives an index from 0 to size - 1, so each entry is equally likely, and repeated
    // entries come up more often.
    return values.begin()[Below(static_cast<std::uint32_t>(values.size()))];
  }
  std::uint32_t Below(std::uint32_t bound) {
    // bound - 1 wraps to 0xFFFFFFFF when bound is 0, so callers pass at least 1.
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
  }
  std::uint32_t Address() {
    return Pick({0, Ip("10.0.0.1"), Ip("10.0.0.255"), Ip("10.0.1.0"), Ip("192.168.1.1"),
                 Ip("255.255.255.255"), Ip("1.0.0.0")});
  }
  std::uint16_t PacketPort() {
    return static_cast<std::uint16_t>(Pick({0, Port(53), Port(255), Port(256), Port(65535)}));
  }
  // Ports as rules store them, some with high bits no port has.
  std::uint32_t StoredPort() {
    return Pick({0, Port(53), Port(255), Port(256), Port(65535), 0x10035, 0xFFFF0100});
  }
  MatchSpec Condition(bool port, std::uint32_t poolEntries) {
    MatchSpec condition{};
    if (Below(2) == 0) return condition;  // any value: the other conditions then decide
    // Modes 0 and 2 appear twice in the list, so they are drawn twice as often as 1, 3 and 200.
    condition.mode = static_cast<std::uint8_t>(Pick({0, 0, 1, 2, 2, 3, 200}));
    // List conditions get small numbers because they refer into the pool instead of holding an
    // address or port.
    if (condition.mode == static_cast<std::uint8_t>(MatchMode::kList)) {
      condition.first = Below(4);
      condition.second = Below(poolEntries + 2);  // now and then past the pool's end
    } else {
      condition.first = port ? StoredPort() : Address();
      condition.second = port ? StoredPort() : Address();
    }
    return condition;
  }

 private:
  std::mt19937 random_;
};

// The rule's conditions read one by one with the stored-form matchers, as the table's protocol
// lays them out: what the compiled form must agree with.
bool ConditionsHold(RuleProtocol table, const PacketRule& rule, const EndpointFacts& facts,
                    std::span<const std::uint32_t> pool) {
  // Which field holds which fact depends on the table. For IP and ICMP, condition2 is the remote
  // address. For TCP and UDP, condition2 is the local port and condition3 the remote address.
  switch (table) {
    case RuleProtocol::kIp:
      return MatchAddress(rule.localAddress, facts.localAddress, pool) &&
             MatchAddress(rule.condition2, facts.remoteAddress, pool);
    case RuleProtocol::kTcp:
    case RuleProtocol::kUdp:
      return MatchAddress(rule.localAddress, facts.localAddress, pool) &&
             MatchAddress(rule.condition3, facts.remoteAddress, pool) &&
             MatchPort(rule.condition2, facts.localPort, pool) &&
             MatchPort(rule.condition4, facts.remotePort, pool);
    case RuleProtocol::kIcmp:
      return MatchAddress(rule.localAddress, facts.localAddress, pool) &&
             MatchAddress(rule.condition2, facts.remoteAddress, pool) &&
             (IcmpTypes(rule) >> (facts.icmpType % 32) & 1) != 0 &&
             (IcmpCodes(rule) >> (facts.icmpCode % 32) & 1) != 0;
    case RuleProtocol::kIgmp:
      // IGMP rules have no conditions here, so they always hold.
      return true;
  }
  // Reached only for a table value outside the cases above.
  return false;
}

TEST(CompiledRule, HoldsExactlyWhenTheConditionsHold) {
  for (const RuleProtocol table : kTableOrder) {
    SCOPED_TRACE(static_cast<int>(table));
    // A seed per table makes each table's draw repeat from run to run.
    Draw draw(7 + static_cast<std::uint32_t>(table));
    std::vector<std::uint32_t> pool;
    // The pool alternates ports and addresses, so list conditions of both kinds find entries.
    for (int i = 0; i < 8; ++i) pool.push_back(i % 2 ? draw.Address() : draw.PacketPort());
    int held = 0;
    for (int round = 0; round < 20000; ++round) {
      PacketRule rule{};
      rule.localAddress = draw.Condition(false, 8);
      const bool ports = table == RuleProtocol::kTcp || table == RuleProtocol::kUdp;
      rule.condition2 = draw.Condition(ports, 8);
      rule.condition3 = draw.Condition(false, 8);
      if (table == RuleProtocol::kIcmp) {
        const bool every = draw.Below(2) == 0;  // every type and code
        // For ICMP the third condition's bytes hold the masks, so they are drawn as raw bits
        // instead of a condition.
        rule.condition3.mode = every ? 0xFF : static_cast<std::uint8_t>(draw.Below(256));
        rule.condition3.first = every ? 0xFFFFFFFF : draw.Below(0xFFFFFFFF);
        rule.condition3.second = every ? 0xFFFFFFFF : draw.Below(0xFFFFFFFF);
      }
      rule.condition4 = draw.Condition(true, 8);
      EndpointFacts facts;
      facts.localAddress = draw.Address();
      facts.remoteAddress = draw.Address();
      facts.localPort = draw.PacketPort();
      facts.remotePort = draw.PacketPort();
      facts.icmpType = static_cast<std::uint8_t>(draw.Below(256));
      facts.icmpCode = static_cast<std::uint8_t>(draw.Below(256));

      const bool expected = ConditionsHold(table, rule, facts, pool);
      const auto compiled = CompileRule(table, rule, pool.size());
      // A rule that fails to compile counts as not holding, so it passes only where the reference
      // also says no.
      ASSERT_EQ(compiled && Holds(*compiled, MatchFacts(facts), pool), expected)
          << "round " << round;
      held += expected ? 1 : 0;
    }
    if (table == RuleProtocol::kIgmp) {
      EXPECT_EQ(held, 20000) << "IGMP rules have no conditions";
    } else {
      // The draw must reach both answers, or the comparison shows nothing.
      EXPECT_GT(held, 100);
      EXPECT_LT(held, 19900);
    }
  }
}

TEST(CompiledRule, IcmpMasksOverlayTheThirdCondition) {
  // Bytes 46-49 hold the type mask, 50-53 the code mask.
  const PacketRule rule = ToPacketRule(
      Rule{.protocol = 1, .icmpMasks = true, .icmpTypes = 0x80000009u, .icmpCodes = 0x00010002u});
  EXPECT_EQ(IcmpTypes(rule), 0x80000009u);
  EXPECT_EQ(IcmpCodes(rule), 0x00010002u);
  // Type mask 0x80000009 sets bits 0, 3 and 31, and code mask 0x00010002 sets bits 1 and 16. So
  // type 35 with code 1 matches through bits 3 and 1, type 63 with code 48 matches through bits 31
  // and 16, type 1 fails, and code 0 fails.
  const struct {
    std::uint8_t type, code;
    bool match;
  } kCases[] = {{0, 1, true},  {3, 1, true},  {31, 16, true}, {35, 1, true},
                {1, 1, false}, {0, 0, false}, {63, 48, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " code " << int(c.code));
    EndpointFacts facts;
    facts.icmpType = c.type;
    facts.icmpCode = c.code;
    // An empty pool is enough, because masks need no list.
    const auto compiled = CompileRule(RuleProtocol::kIcmp, rule, 0);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(Holds(*compiled, MatchFacts(facts), {}), c.match);
  }
}

}  // namespace
}  // namespace pylo::testing
