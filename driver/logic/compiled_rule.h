// A packet rule's conditions read once, when its set is built, into the form every packet
// checks with a few comparisons: a single value or a range becomes an interval of numbers, a
// list its place in the pool. A condition holds as MatchAddress and MatchPort say.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "driver/logic/packet_rule.h"
#include "driver/logic/rule_matching.h"

namespace pylo {

struct ValueTest {
  bool list = false;
  // An interval: the numbers from `low` to `low + span`. A list: its first pool entry and its
  // entry count.
  std::uint32_t low = 0;
  std::uint32_t span = 0xFFFFFFFF;
};

struct CompiledRule {
  const PacketRule* rule = nullptr;
  std::uint32_t direction = 0;  // the rule's direction bits
  bool lists = false;           // whether any of its tests is a list
  ValueTest localAddress;
  ValueTest remoteAddress;
  ValueTest localPort;
  ValueTest remotePort;
  std::uint32_t icmpTypes = 0xFFFFFFFF;
  std::uint32_t icmpCodes = 0xFFFFFFFF;
};

// Nothing when the rule can hold for no packet at all (an empty range or list, a list outside
// the pool of `poolEntries` values, a port no packet has, an unknown mode).
std::optional<CompiledRule> CompileRule(RuleProtocol table, const PacketRule& rule,
                                        std::size_t poolEntries);

// A packet's (or a request's) addresses and ports, as they lie in it and as numbers; worked out
// once and checked against every rule.
struct MatchFacts {
  explicit MatchFacts(const EndpointFacts& facts)
      : stored(facts),
        localAddress(__builtin_bswap32(facts.localAddress)),
        remoteAddress(__builtin_bswap32(facts.remoteAddress)),
        localPort(__builtin_bswap16(facts.localPort)),
        remotePort(__builtin_bswap16(facts.remotePort)) {}
  EndpointFacts stored;
  std::uint32_t localAddress;
  std::uint32_t remoteAddress;
  std::uint32_t localPort;
  std::uint32_t remotePort;
};

inline bool InInterval(const ValueTest& test, std::uint32_t numeric) {
  return numeric - test.low <= test.span;  // wraps below `low`
}

inline bool Passes(const ValueTest& test, std::uint32_t stored, std::uint32_t numeric,
                   std::span<const std::uint32_t> pool) {
  if (!test.list) return InInterval(test, numeric);
  for (const std::uint32_t entry : pool.subspan(test.low, test.span))
    if (entry == stored) return true;
  return false;
}

inline bool Holds(const CompiledRule& compiled, const MatchFacts& facts,
                  std::span<const std::uint32_t> pool) {
  const EndpointFacts& stored = facts.stored;
  const bool icmp = (compiled.icmpTypes >> (stored.icmpType % 32) & 1) != 0 &&
                    (compiled.icmpCodes >> (stored.icmpCode % 32) & 1) != 0;
  if (!compiled.lists) {
    // Every test at once, without a branch each: most rules of a long table fail one.
    const auto bit = [](const ValueTest& test, std::uint32_t numeric) {
      return static_cast<std::uint32_t>(InInterval(test, numeric));
    };
    return icmp && (bit(compiled.localAddress, facts.localAddress) &
                    bit(compiled.remoteAddress, facts.remoteAddress) &
                    bit(compiled.localPort, facts.localPort) &
                    bit(compiled.remotePort, facts.remotePort)) != 0;
  }
  return icmp && Passes(compiled.localAddress, stored.localAddress, facts.localAddress, pool) &&
         Passes(compiled.remoteAddress, stored.remoteAddress, facts.remoteAddress, pool) &&
         Passes(compiled.localPort, stored.localPort, facts.localPort, pool) &&
         Passes(compiled.remotePort, stored.remotePort, facts.remotePort, pool);
}

}  // namespace pylo
