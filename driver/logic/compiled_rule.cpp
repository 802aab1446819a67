#include "driver/logic/compiled_rule.h"

namespace pylo {
namespace {

constexpr ValueTest kAny{};
constexpr ValueTest kNothing{false, 1, 0};

ValueTest ListTest(const MatchSpec& condition, std::size_t poolEntries) {
  if (condition.first == 0 || !ListFitsPool(condition, poolEntries)) return kNothing;
  return {true, condition.second, condition.first};
}

ValueTest AddressTest(const MatchSpec& condition, std::size_t poolEntries) {
  switch (static_cast<MatchMode>(condition.mode)) {
    case MatchMode::kSingle: {
      if (condition.first == 0) return kAny;
      const std::uint32_t value = __builtin_bswap32(condition.first);
      return {false, value, value};
    }
    case MatchMode::kRange:
      return {false, __builtin_bswap32(condition.second), __builtin_bswap32(condition.first)};
    case MatchMode::kList:
      return ListTest(condition, poolEntries);
  }
  return kNothing;
}

std::uint32_t NumericPort(std::uint32_t stored) {
  return __builtin_bswap16(static_cast<std::uint16_t>(stored));
}

ValueTest PortTest(const MatchSpec& condition, std::size_t poolEntries) {
  switch (static_cast<MatchMode>(condition.mode)) {
    case MatchMode::kSingle: {
      if (condition.first == 0) return kAny;
      if (condition.first > 0xFFFF) return kNothing;  // no port is that value
      const std::uint32_t value = NumericPort(condition.first);
      return {false, value, value};
    }
    case MatchMode::kRange:
      return {false, NumericPort(condition.second), NumericPort(condition.first)};
    case MatchMode::kList:
      return ListTest(condition, poolEntries);
  }
  return kNothing;
}

}  // namespace

CompiledRule CompileRule(RuleProtocol table, const PacketRule& rule, std::size_t poolEntries) {
  CompiledRule compiled;
  compiled.rule = &rule;
  compiled.direction = rule.direction;
  switch (table) {
    case RuleProtocol::kIp:
      compiled.localAddress = AddressTest(rule.localAddress, poolEntries);
      compiled.remoteAddress = AddressTest(rule.condition2, poolEntries);
      break;
    case RuleProtocol::kTcp:
    case RuleProtocol::kUdp:
      compiled.localAddress = AddressTest(rule.localAddress, poolEntries);
      compiled.remoteAddress = AddressTest(rule.condition3, poolEntries);
      compiled.localPort = PortTest(rule.condition2, poolEntries);
      compiled.remotePort = PortTest(rule.condition4, poolEntries);
      break;
    case RuleProtocol::kIcmp:
      compiled.localAddress = AddressTest(rule.localAddress, poolEntries);
      compiled.remoteAddress = AddressTest(rule.condition2, poolEntries);
      compiled.icmpTypes = IcmpTypes(rule);
      compiled.icmpCodes = IcmpCodes(rule);
      break;
    case RuleProtocol::kIgmp:
      break;
  }
  return compiled;
}

}  // namespace pylo
