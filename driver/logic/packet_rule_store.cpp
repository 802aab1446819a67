/*
 * Keeps the current packet rule set: readers take a shared reference, while writers build a whole
 * new set and install it under writerMutex_.
 */
#include "driver/logic/packet_rule_store.h"

#include <utility>

namespace pylo {

std::shared_ptr<const PacketRuleSet> PacketRuleStore::Acquire() const { return current_.Acquire(); }

bool PacketRuleStore::ReplacePacketRules(ByteSpan block) {
  // Parsing runs before the lock, so a large upload does not hold up inserts.
  auto set = PacketRuleSet::FromBlock(block);
  if (!set) return false;
  std::lock_guard writer(writerMutex_);
  current_.Install(std::move(set));
  return true;
}

bool PacketRuleStore::InsertPacketRule(std::uint32_t beforeId, const PacketRule& rule,
                                       std::span<const std::uint32_t> values) {
  // The lock spans acquire, build and install, so two inserts cannot both build on one set and
  // lose a rule.
  std::lock_guard writer(writerMutex_);
  const auto current = Acquire();
  if (!current) return false;
  auto next = current->WithInsertedRule(beforeId, rule, values);
  if (!next) return false;
  current_.Install(std::move(next));
  return true;
}

std::optional<RuleRef> PacketRuleStore::FindPacketRule(std::uint32_t ruleId) const {
  auto set = Acquire();
  if (!set) return std::nullopt;
  const PacketRule* rule = set->Find(ruleId);
  if (!rule) return std::nullopt;
  // The set travels with the pointer, keeping the rule valid after another set is installed.
  return RuleRef{std::move(set), rule};
}

void PacketRuleStore::Clear() {
  std::lock_guard writer(writerMutex_);
  current_.Install(nullptr);
}

}  // namespace pylo
