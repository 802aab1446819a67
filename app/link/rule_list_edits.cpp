/*
 * Edits the rule lists as plain vectors, apart from any window or lock: grouping, moving one
 * place, searching, setting a row's mark and choosing a free packet rule id. Move requests go
 * through NeighbourOf, which checks the selection and bounds; the packet variant also requires
 * both rules to share a protocol before Swap exchanges them. The mark functions read and write
 * only the access, action and flag fields that decide whether a rule passes.
 */
#include "app/link/rule_list_edits.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>

namespace kest {
namespace {

// The three transport bits; a simple rule with any of them counts as marked, and a mark sets
// exactly these.
constexpr std::uint32_t kPassEverything = pylo::kAccessRawIp | pylo::kAccessTcp | pylo::kAccessUdp;

std::optional<std::size_t> NeighbourOf(std::size_t count, int selected, RuleMove move) {
  // A negative selection, including -1 for none, and a list of fewer than two rules allow no move.
  if (selected < 0 || count < 2) return std::nullopt;
  const auto index = static_cast<std::size_t>(selected);
  if (index >= count) return std::nullopt;
  if (move == RuleMove::kUp) {
    if (index == 0) return std::nullopt;
    return index - 1;
  }
  // Example: count 3, selected 2, kDown gives 3 >= 3, so no target; selected 1 gives 2.
  if (index + 1 >= count) return std::nullopt;
  return index + 1;
}

template <typename Rule>
std::optional<std::size_t> Swap(std::vector<Rule>& rules, int selected,
                                std::optional<std::size_t> target) {
  if (!target) return std::nullopt;
  // selected is a valid index here, since a target exists only after NeighbourOf accepted it.
  std::swap(rules[static_cast<std::size_t>(selected)], rules[*target]);
  return target;
}

}  // namespace

void GroupByProtocol(std::vector<PacketRuleItem>& rules) {
  // Protocols 0 to 4 sort by their number; every other number sorts after them, together.
  std::stable_sort(rules.begin(), rules.end(),
                   [](const PacketRuleItem& left, const PacketRuleItem& right) {
                     const auto rank = [](const PacketRuleItem& rule) {
                       const std::uint32_t protocol = rule.rule.protocol;
                       // Clamping gives every unknown protocol the same rank, kRuleProtocolCount,
                       // so stable_sort keeps those rules in their existing order after UDP.
                       return std::min<std::uint32_t>(protocol, pylo::kRuleProtocolCount);
                     };
                     return rank(left) < rank(right);
                   });
}

std::optional<std::size_t> AppMoveTarget(std::size_t count, int selected, RuleMove move) {
  return NeighbourOf(count, selected, move);
}

std::optional<std::size_t> PacketMoveTarget(std::span<const PacketRuleItem> rules, int selected,
                                            RuleMove move) {
  const auto target = NeighbourOf(rules.size(), selected, move);
  if (!target) return std::nullopt;
  const std::uint32_t mine = rules[static_cast<std::size_t>(selected)].rule.protocol;
  const std::uint32_t theirs = rules[*target].rule.protocol;
  // Example: [TCP, UDP] with selected 0 and kDown has a neighbour, but the protocols differ, so
  // there is no move.
  if (mine != theirs) return std::nullopt;
  return target;
}

std::optional<std::size_t> MoveAppRule(std::vector<AppRuleItem>& rules, int selected,
                                       RuleMove move) {
  return Swap(rules, selected, AppMoveTarget(rules.size(), selected, move));
}

std::optional<std::size_t> MovePacketRule(std::vector<PacketRuleItem>& rules, int selected,
                                          RuleMove move) {
  return Swap(rules, selected, PacketMoveTarget(rules, selected, move));
}

std::optional<std::size_t> FindAppRule(std::span<const AppRuleItem> rules, std::string_view path) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    // The first match wins; later rules with the same path are not reported.
    if (rules[i].path == path) return i;
  }
  return std::nullopt;
}

bool AppRuleMarked(const AppRuleItem& rule) {
  const std::uint32_t access = rule.rule.access;
  // For a detailed rule only the match action decides the mark; its transport bits do not.
  if (access & pylo::kAccessDetailed) return rule.rule.matchAction == pylo::kActionPass;
  return (access & kPassEverything) != 0;
}

void ApplyAppRuleMark(AppRuleItem& rule, bool marked) {
  rule.rule.matchAction = marked ? pylo::kActionPass : pylo::kActionBlock;
  // Access is replaced whole, which clears the detailed bit and every other bit as well.
  rule.rule.access = marked ? kPassEverything : 0;
}

void MakeDetailedAppRule(AppRuleItem& rule) {
  const std::uint32_t access = rule.rule.access;
  // Existing bits stay and the detailed bit plus all three transports are added, so AppRuleMarked
  // afterwards follows matchAction alone.
  rule.rule.access = access | pylo::kAccessDetailed | kPassEverything;
}

bool PacketRuleMarked(const PacketRuleItem& rule) {
  const std::uint32_t flags = rule.rule.flags;
  return (flags & pylo::kRuleFlagDisabled) == 0;
}

void ApplyPacketRuleMark(PacketRuleItem& rule, bool marked) {
  const std::uint32_t flags = rule.rule.flags;
  // Only the disabled bit changes; every other flag is kept.
  rule.rule.flags = marked ? (flags & ~std::uint32_t{pylo::kRuleFlagDisabled})
                           : (flags | pylo::kRuleFlagDisabled);
}

std::string ProtocolName(std::uint32_t protocol) {
  static constexpr std::array<const char*, 5> kNames = {"IP", "ICMP", "IGMP", "TCP", "UDP"};
  // An unknown number gets an empty name rather than a read past the table.
  return protocol < kNames.size() ? kNames[protocol] : "";
}

std::uint32_t UnusedPacketRuleId(std::span<const PacketRuleItem> rules) {
  std::vector<std::uint32_t> ids;
  ids.reserve(rules.size());
  for (const PacketRuleItem& rule : rules) ids.push_back(rule.rule.ruleId);
  std::sort(ids.begin(), ids.end());
  // One past the highest, or (when that wraps) the lowest number from 1 up that is free.
  if (ids.empty()) return 1;
  // The ids are sorted, so back() is the highest; only when it is UINT32_MAX does the search below
  // run.
  if (ids.back() != UINT32_MAX) return ids.back() + 1;
  std::uint32_t candidate = 1;
  // Walks the sorted ids: an id equal to the candidate raises it, duplicates below it are passed
  // over, and the first gap stops the walk. Example {1, 2, 5, UINT32_MAX}: the candidate goes 1,
  // 2, 3, then 5 > 3 stops it at 3.
  for (const std::uint32_t id : ids) {
    if (id == candidate)
      ++candidate;
    else if (id > candidate)
      break;
  }
  return candidate;
}

}  // namespace kest
