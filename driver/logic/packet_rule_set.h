// An installed packet rule block: validated once, then read in place by every judge.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "driver/logic/byte_io.h"
#include "driver/logic/compiled_rule.h"
#include "driver/logic/packet_rule.h"

namespace pylo {

struct HitCounts {
  std::uint32_t blocked = 0;
  std::uint32_t passed = 0;
};

// The rules keep their uploaded bytes; the fields the daemon changes while judges read them
// (Action, when an answer is remembered, and the hit counters) live beside them as atomics.
class PacketRuleSet {
 public:
  // Checks that every table with all its rules, the pool and every list condition lie inside
  // the block; a bad block gives nothing.
  static std::shared_ptr<const PacketRuleSet> FromBlock(ByteSpan block);

  // The set with one more rule, built as the daemon's insert lays blocks out (tables IP, TCP,
  // UDP, ICMP, IGMP). The rule's list conditions index `values` from 0. A non-zero `beforeId`
  // that no rule of the rule's table carries leaves the rule out but still grows the block.
  // Nothing when the rule's lists reach past `values` or the block would outgrow 4 GiB.
  std::shared_ptr<const PacketRuleSet> WithInsertedRule(
      std::uint32_t beforeId, const PacketRule& rule, std::span<const std::uint32_t> values) const;

  // The block as the daemon's own insert lays it out, with the live fields written back.
  std::vector<std::byte> Encode() const;

  std::span<const PacketRule> Table(RuleProtocol protocol) const;
  // A table's enabled rules of its own protocol, in order, ready to match: those that judge
  // packets, and those that judge programs' requests.
  std::span<const CompiledRule> PacketLevelRules(RuleProtocol protocol) const;
  std::span<const CompiledRule> ProgramLevelRules(RuleProtocol protocol) const;
  std::span<const std::uint32_t> Pool() const { return pool_; }
  std::uint32_t TotalSize() const { return totalSize_; }

  // First rule carrying `ruleId`, tables searched IP, TCP, UDP, ICMP, IGMP.
  const PacketRule* Find(std::uint32_t ruleId) const;

  // Live fields of a rule of this set.
  std::uint32_t ActionOf(const PacketRule& rule) const;
  bool ReplaceAction(const PacketRule& rule, std::uint32_t expected, std::uint32_t desired) const;
  HitCounts HitsOf(const PacketRule& rule) const;
  void CountBlocked(const PacketRule& rule) const;
  void CountPassed(const PacketRule& rule) const;
  // The rule as it stands now, live fields included.
  PacketRule Snapshot(const PacketRule& rule) const;

 private:
  PacketRuleSet() = default;

  struct LiveFields {
    std::atomic<std::uint32_t> action{0};
    std::atomic<std::uint32_t> blockedHits{0};
    std::atomic<std::uint32_t> passedHits{0};
  };
  struct TableSlice {
    std::size_t begin = 0;
    std::size_t count = 0;
  };

  std::size_t IndexOf(const PacketRule& rule) const;
  void InitLiveFields();
  void CompileTables();

  std::vector<PacketRule> rules_;  // tables one after another in the order IP, TCP, UDP, ICMP, IGMP
  std::unique_ptr<LiveFields[]> live_;
  std::array<TableSlice, kRuleProtocolCount> tables_{};  // indexed by RuleProtocol
  std::vector<CompiledRule> packetLevel_;                // tables one after another
  std::array<TableSlice, kRuleProtocolCount> packetLevelTables_{};
  std::vector<CompiledRule> programLevel_;
  std::array<TableSlice, kRuleProtocolCount> programLevelTables_{};
  std::vector<std::uint32_t> pool_;
  std::uint32_t totalSize_ = 0;
};

// Calls `visit` on each condition the table's protocol reads that can hold a list.
template <typename Rule, typename Visit>
void ForEachListCondition(RuleProtocol table, Rule& rule, Visit visit) {
  switch (table) {
    case RuleProtocol::kTcp:
    case RuleProtocol::kUdp:
      visit(rule.localAddress);
      visit(rule.condition2);
      visit(rule.condition3);
      visit(rule.condition4);
      break;
    case RuleProtocol::kIp:
    case RuleProtocol::kIcmp:
      visit(rule.localAddress);
      visit(rule.condition2);
      break;
    case RuleProtocol::kIgmp:
      break;
  }
}

// The order in which the daemon lays out and searches its tables.
inline constexpr std::array<RuleProtocol, kRuleProtocolCount> kTableOrder = {
    RuleProtocol::kIp, RuleProtocol::kTcp, RuleProtocol::kUdp, RuleProtocol::kIcmp,
    RuleProtocol::kIgmp};

}  // namespace pylo
