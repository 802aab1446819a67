/*
 * Maps a rule list row's check mark onto rule fields. An application rule's mark lives in its
 * access bits and action, and a packet rule's in its disabled flag. Protocol numbers 0 to 4 get
 * short names.
 */
#include "app/ui/rule_marks.h"

#include <array>

namespace kest {
namespace {

constexpr std::uint32_t kPassEverything = pylo::kAccessRawIp | pylo::kAccessTcp | pylo::kAccessUdp;

}  // namespace

bool AppRuleMarked(const AppRuleItem& rule) {
  const std::uint32_t access = rule.rule.access;
  return (access & kPassEverything) != 0;
}

void ApplyAppRuleMark(AppRuleItem& rule, bool marked) {
  rule.rule.matchAction = marked ? 0 : 1;
  rule.rule.access = marked ? kPassEverything : 0;
}

bool PacketRuleMarked(const PacketRuleItem& rule) {
  const std::uint32_t flags = rule.rule.flags;
  return (flags & pylo::kRuleFlagDisabled) == 0;
}

void ApplyPacketRuleMark(PacketRuleItem& rule, bool marked) {
  std::uint32_t flags = rule.rule.flags;
  // Only the disabled bit changes; every other flag of the rule is kept.
  flags = marked ? (flags & ~std::uint32_t{pylo::kRuleFlagDisabled})
                 : (flags | pylo::kRuleFlagDisabled);
  rule.rule.flags = flags;
}

std::string ProtocolName(std::uint32_t protocol) {
  static const std::array<const char*, 5> kNames = {"IP", "ICMP", "IGMP", "TCP", "UDP"};
  // A protocol number of 5 or more gives an empty name.
  return protocol < kNames.size() ? kNames[protocol] : "";
}

}  // namespace kest
