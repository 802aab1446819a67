// A packet rule's conditions read once, when its set is built, into the form every packet
// checks with a few comparisons: a single value or a range becomes an inclusive interval of
// numbers, a list its place in the pool. It holds exactly when ConditionsHold does.
#pragma once

#include <cstdint>
#include <span>

#include "driver/logic/packet_rule.h"
#include "driver/logic/rule_matching.h"

namespace pylo {

struct ValueTest {
  bool list = false;
  // An interval: host-order bounds, inclusive (low above high holds nothing). A list: its
  // first pool entry and its entry count.
  std::uint32_t low = 0;
  std::uint32_t high = 0xFFFFFFFF;
};

struct CompiledRule {
  const PacketRule* rule = nullptr;
  std::uint32_t direction = 0;  // the rule's direction bits
  ValueTest localAddress;
  ValueTest remoteAddress;
  ValueTest localPort;
  ValueTest remotePort;
  std::uint32_t icmpTypes = 0xFFFFFFFF;
  std::uint32_t icmpCodes = 0xFFFFFFFF;
};

// `pool` is the set's: lists that do not lie inside it hold nothing.
CompiledRule CompileRule(RuleProtocol table, const PacketRule& rule, std::size_t poolEntries);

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

inline bool Passes(const ValueTest& test, std::uint32_t stored, std::uint32_t numeric,
                   std::span<const std::uint32_t> pool) {
  if (!test.list) return test.low <= numeric && numeric <= test.high;
  for (const std::uint32_t entry : pool.subspan(test.low, test.high))
    if (entry == stored) return true;
  return false;
}

inline bool Holds(const CompiledRule& compiled, const MatchFacts& facts,
                  std::span<const std::uint32_t> pool) {
  const EndpointFacts& stored = facts.stored;
  return Passes(compiled.localAddress, stored.localAddress, facts.localAddress, pool) &&
         Passes(compiled.remoteAddress, stored.remoteAddress, facts.remoteAddress, pool) &&
         Passes(compiled.localPort, stored.localPort, facts.localPort, pool) &&
         Passes(compiled.remotePort, stored.remotePort, facts.remotePort, pool) &&
         (compiled.icmpTypes >> (stored.icmpType % 32) & 1) != 0 &&
         (compiled.icmpCodes >> (stored.icmpCode % 32) & 1) != 0;
}

}  // namespace pylo
