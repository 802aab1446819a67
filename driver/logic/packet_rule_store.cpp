#include "driver/logic/packet_rule_store.h"

#include <utility>

namespace pylo {

std::shared_ptr<const PacketRuleSet> PacketRuleStore::Acquire() const {
  std::lock_guard lock(currentMutex_);
  return current_;
}

bool PacketRuleStore::ReplacePacketRules(ByteSpan block) {
  auto set = PacketRuleSet::FromBlock(block);
  if (!set) return false;
  std::lock_guard writer(writerMutex_);
  Install(std::move(set));
  return true;
}

bool PacketRuleStore::InsertPacketRule(std::uint32_t beforeId, const PacketRule& rule,
                                       std::span<const std::uint32_t> values) {
  std::lock_guard writer(writerMutex_);
  const auto current = Acquire();
  if (!current) return false;
  auto next = current->WithInsertedRule(beforeId, rule, values);
  if (!next) return false;
  Install(std::move(next));
  return true;
}

std::optional<RuleRef> PacketRuleStore::FindPacketRule(std::uint32_t ruleId) const {
  auto set = Acquire();
  if (!set) return std::nullopt;
  const PacketRule* rule = set->Find(ruleId);
  if (!rule) return std::nullopt;
  return RuleRef{std::move(set), rule};
}

void PacketRuleStore::Clear() {
  std::lock_guard writer(writerMutex_);
  Install(nullptr);
}

void PacketRuleStore::Install(std::shared_ptr<const PacketRuleSet> set) {
  std::shared_ptr<const PacketRuleSet> previous;
  {
    std::lock_guard lock(currentMutex_);
    previous = std::exchange(current_, std::move(set));
  }
  // `previous` is freed here, outside the lock, unless a reader still holds it.
}

}  // namespace pylo
