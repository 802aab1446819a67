#include "driver/logic/compiled_rule.h"

namespace pylo {
namespace {

constexpr ValueTest kAny{};

// An interval from `low` to `high`, both inclusive; nothing when it is empty.
std::optional<ValueTest> Interval(std::uint32_t low, std::uint32_t high) {
  if (low > high) return std::nullopt;
  return ValueTest{false, low, high - low};
}

std::optional<ValueTest> ListTest(const MatchSpec& condition, std::size_t poolEntries) {
  if (condition.first == 0 || !ListFitsPool(condition, poolEntries)) return std::nullopt;
  return ValueTest{true, condition.second, condition.first};
}

// A single value, a range or a list of values as a test on numbers: `numeric` turns a value as
// rules store it into its number, `largest` is the largest value a packet field can hold.
template <typename Numeric>
std::optional<ValueTest> ConditionTest(const MatchSpec& condition, std::size_t poolEntries,
                                       Numeric numeric, std::uint32_t largest) {
  switch (static_cast<MatchMode>(condition.mode)) {
    case MatchMode::kSingle: {
      if (condition.first == 0) return kAny;
      if (condition.first > largest) return std::nullopt;  // no packet carries that value
      const std::uint32_t value = numeric(condition.first);
      return Interval(value, value);
    }
    case MatchMode::kRange:
      return Interval(numeric(condition.second), numeric(condition.first));
    case MatchMode::kList:
      return ListTest(condition, poolEntries);
  }
  return std::nullopt;
}

std::optional<ValueTest> AddressTest(const MatchSpec& condition, std::size_t poolEntries) {
  return ConditionTest(
      condition, poolEntries, [](std::uint32_t stored) { return __builtin_bswap32(stored); },
      0xFFFFFFFF);
}

std::optional<ValueTest> PortTest(const MatchSpec& condition, std::size_t poolEntries) {
  // A range reads the low 16 bits of its bounds.
  return ConditionTest(
      condition, poolEntries,
      [](std::uint32_t stored) {
        return std::uint32_t{__builtin_bswap16(static_cast<std::uint16_t>(stored))};
      },
      0xFFFF);
}

}  // namespace

std::optional<CompiledRule> CompileRule(RuleProtocol table, const PacketRule& rule,
                                        std::size_t poolEntries) {
  CompiledRule compiled;
  compiled.rule = &rule;
  compiled.direction = rule.direction;
  std::optional<ValueTest> localAddress = kAny, remoteAddress = kAny, localPort = kAny,
                           remotePort = kAny;
  switch (table) {
    case RuleProtocol::kIp:
      localAddress = AddressTest(rule.localAddress, poolEntries);
      remoteAddress = AddressTest(rule.condition2, poolEntries);
      break;
    case RuleProtocol::kTcp:
    case RuleProtocol::kUdp:
      localAddress = AddressTest(rule.localAddress, poolEntries);
      remoteAddress = AddressTest(rule.condition3, poolEntries);
      localPort = PortTest(rule.condition2, poolEntries);
      remotePort = PortTest(rule.condition4, poolEntries);
      break;
    case RuleProtocol::kIcmp:
      localAddress = AddressTest(rule.localAddress, poolEntries);
      remoteAddress = AddressTest(rule.condition2, poolEntries);
      compiled.icmpTypes = IcmpTypes(rule);
      compiled.icmpCodes = IcmpCodes(rule);
      break;
    case RuleProtocol::kIgmp:
      break;
  }
  if (!localAddress || !remoteAddress || !localPort || !remotePort) return std::nullopt;
  compiled.localAddress = *localAddress;
  compiled.remoteAddress = *remoteAddress;
  compiled.localPort = *localPort;
  compiled.remotePort = *remotePort;
  compiled.lists = localAddress->list || remoteAddress->list || localPort->list || remotePort->list;
  return compiled;
}

}  // namespace pylo
