// The current packet rule set, shared by reference between judges and uploads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "driver/logic/byte_io.h"
#include "driver/logic/current_set.h"
#include "driver/logic/packet_rule_set.h"

namespace pylo {

// A rule found in a set, with the reference that keeps the set alive while it is used.
struct RuleRef {
  std::shared_ptr<const PacketRuleSet> set;
  const PacketRule* rule = nullptr;
};

class PacketRuleStore {
 public:
  // The set a reader works on until it lets go of it; empty when none was uploaded.
  std::shared_ptr<const PacketRuleSet> Acquire() const;

  // Installs a copy of an uploaded block; a block that fails validation is ignored and the
  // current set stays. Returns whether the block was installed.
  bool ReplacePacketRules(ByteSpan block);

  // Inserts one rule into the current set; false when there is none or the rule's lists reach
  // past `values`.
  bool InsertPacketRule(std::uint32_t beforeId, const PacketRule& rule,
                        std::span<const std::uint32_t> values);

  std::optional<RuleRef> FindPacketRule(std::uint32_t ruleId) const;

  // Lets go of the current set, as at unload.
  void Clear();

 private:
  CurrentSet<PacketRuleSet> current_;
  std::mutex writerMutex_;  // concurrent inserts must each build on the other's result
};

}  // namespace pylo
