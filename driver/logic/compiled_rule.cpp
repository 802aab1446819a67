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

std::optional<ValueTest> AddressTest(const MatchSpec& condition, std::size_t poolEntries) {
  switch (static_cast<MatchMode>(condition.mode)) {
    case MatchMode::kSingle: {
      if (condition.first == 0) return kAny;
      const std::uint32_t value = __builtin_bswap32(condition.first);
      return Interval(value, value);
    }
    case MatchMode::kRange:
      return Interval(__builtin_bswap32(condition.second), __builtin_bswap32(condition.first));
    case MatchMode::kList:
      return ListTest(condition, poolEntries);
  }
  return std::nullopt;
}

std::uint32_t NumericPort(std::uint32_t stored) {
  return __builtin_bswap16(static_cast<std::uint16_t>(stored));
}

std::optional<ValueTest> PortTest(const MatchSpec& condition, std::size_t poolEntries) {
  switch (static_cast<MatchMode>(condition.mode)) {
    case MatchMode::kSingle: {
      if (condition.first == 0) return kAny;
      if (condition.first > 0xFFFF) return std::nullopt;  // no port is that value
      const std::uint32_t value = NumericPort(condition.first);
      return Interval(value, value);
    }
    case MatchMode::kRange:
      return Interval(NumericPort(condition.second), NumericPort(condition.first));
    case MatchMode::kList:
      return ListTest(condition, poolEntries);
  }
  return std::nullopt;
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
