/*
 * Builds the byte blocks that carry the application and packet rule lists, with every size
 * computed before anything is written. Each rule's pool room comes from PoolReserve, and the
 * PoolWriter fills the span carved for it. A list is refused, as an empty vector, when its total
 * would not fit a u32 or a stored rule's text holds a NUL. The upload functions build the block
 * inside the list's Visit and call the sender after Visit has returned.
 */
#include "app/link/rule_upload.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "app/link/rule_pool.h"
#include "driver/logic/app_rule.h"
#include "driver/logic/packet_rule.h"

namespace kest {
namespace {

// The header's size and offset words are u32, so a larger block could not describe itself.
constexpr std::uint64_t kLargestBlock = std::numeric_limits<std::uint32_t>::max();

// Where each protocol's table offset goes in the packet block's header, by protocol number.
constexpr std::array<std::size_t, pylo::kRuleProtocolCount> kTableSlot = {16, 20, 24, 8, 12};

// Only protocol numbers below kRuleProtocolCount have a table; any other packet rule is left out
// of the block.
bool Stored(const PacketRuleItem& rule) { return rule.rule.protocol < pylo::kRuleProtocolCount; }

}  // namespace

bool AllFitOffsetForm(std::span<const AppRuleItem> rules) {
  return std::all_of(rules.begin(), rules.end(),
                     [](const AppRuleItem& rule) { return FitsOffsetForm(rule); });
}

bool AllFitOffsetForm(std::span<const PacketRuleItem> rules) {
  return std::all_of(rules.begin(), rules.end(), [](const PacketRuleItem& rule) {
    // A rule that is never stored cannot lose text, so its texts are not checked.
    return !Stored(rule) || FitsOffsetForm(rule);
  });
}

namespace {

template <typename Item>
std::uint64_t PoolSizeOf(std::span<const Item> rules) {
  std::uint64_t size = 0;
  for (const Item& rule : rules) size += PoolReserve(rule);
  return size;
}

}  // namespace

std::vector<std::byte> BuildAppRuleBlock(std::span<const AppRuleItem> rules) {
  // Kept in 64 bits so that a long list cannot wrap before the kLargestBlock check.
  const std::uint64_t recordsSize = std::uint64_t{pylo::kAppRuleSize} * rules.size();
  const std::uint64_t poolSize = PoolSizeOf(rules);
  // The +1 is the spare byte after the pool; for two rules with 40 bytes of pool, 24 + 316 + 40 +
  // 1 = 381.
  const std::uint64_t total = pylo::kAppRuleSetHeaderSize + recordsSize + poolSize + 1;
  // Checked before allocating; callers treat the empty vector as a failure.
  if (total > kLargestBlock || !AllFitOffsetForm(rules)) return {};

  // The vector starts zero-filled, which PoolWriter expects of its pool.
  std::vector<std::byte> block(static_cast<std::size_t>(total));
  pylo::ByteWriter header(block);
  header.U32(static_cast<std::uint32_t>(total));
  header.U32(0);  // RefCount: the daemon's
  header.U32(static_cast<std::uint32_t>(rules.size()));
  header.U32(0);  // rules right behind the header
  header.U32(static_cast<std::uint32_t>(poolSize));
  header.U32(static_cast<std::uint32_t>(recordsSize));  // pool right behind the rules

  // The offsets written above count from here: records first, then the pool; the spare byte lies
  // past the pool span.
  const pylo::MutableByteSpan body = pylo::MutableByteSpan(block).subspan(header.Position());
  pylo::ByteWriter records(body.first(recordsSize));
  PoolWriter pool(body.subspan(recordsSize, poolSize));
  // ToOffsetForm places the rule's texts and lists into the pool and returns a record holding
  // their offsets.
  for (const AppRuleItem& rule : rules) pylo::WriteAppRule(records, ToOffsetForm(rule, pool));
  return block;
}

std::vector<std::byte> BuildPacketRuleBlock(std::span<const PacketRuleItem> rules) {
  // Five count words plus a record's room for every rule, stored or not; 20 + 100·n.
  const std::uint64_t tablesSize =
      4 * pylo::kRuleProtocolCount + std::uint64_t{pylo::kPacketRuleSize} * rules.size();
  // Every rule is reserved for, including those left out, whose share stays zero.
  const std::uint64_t poolSize = PoolSizeOf(rules);
  // No spare byte here; three rules with 60 bytes of pool give 36 + 20 + 300 + 60 = 416.
  const std::uint64_t total = pylo::kRuleSetHeaderSize + tablesSize + poolSize;
  if (total > kLargestBlock || !AllFitOffsetForm(rules)) return {};

  std::vector<std::byte> block(static_cast<std::size_t>(total));
  pylo::StoreLe<std::uint32_t>(block, 0, static_cast<std::uint32_t>(total));
  pylo::StoreLe<std::uint32_t>(block, 4, 0);  // RefCount: the daemon's
  pylo::StoreLe<std::uint32_t>(block, 28, static_cast<std::uint32_t>(poolSize));
  pylo::StoreLe<std::uint32_t>(block, 32, static_cast<std::uint32_t>(tablesSize));

  const pylo::MutableByteSpan body = pylo::MutableByteSpan(block).subspan(pylo::kRuleSetHeaderSize);
  pylo::ByteWriter tables(body.first(tablesSize));
  PoolWriter pool(body.subspan(tablesSize, poolSize));
  // Tables are laid out in protocol-number order, while each table's offset, counted from the
  // body's start, goes to the header slot kTableSlot names.
  for (std::uint32_t protocol = 0; protocol < pylo::kRuleProtocolCount; ++protocol) {
    const std::size_t countAt = tables.Position();
    pylo::StoreLe<std::uint32_t>(block, kTableSlot[protocol], static_cast<std::uint32_t>(countAt));
    // The count is reserved as zero and filled in once this protocol's rules are counted.
    tables.U32(0);
    std::uint32_t count = 0;
    // A full pass over the list per protocol keeps each table in list order.
    for (const PacketRuleItem& rule : rules) {
      if (rule.rule.protocol != protocol) continue;
      // Only the 100-byte rule goes into the table; the description reference and reserved bytes
      // returned with it are not written here.
      pylo::WritePacketRule(tables, ToOffsetForm(rule, pool).rule);
      ++count;
    }
    // countAt is a position within the body, so the count is stored through body rather than
    // block.
    pylo::StoreLe<std::uint32_t>(body, countAt, count);
  }
  return block;
}

bool UploadAppRules(const AppRuleList& list, const UploadCall& upload) {
  const auto block =
      list.Visit([](const std::vector<AppRuleItem>& rules) { return BuildAppRuleBlock(rules); });
  // An empty block is a refusal: the sender is not called and the result is false.
  return !block.empty() && upload(block);
}

bool UploadPacketRules(const PacketRuleList& list, const UploadCall& upload) {
  const auto block = list.Visit(
      [](const std::vector<PacketRuleItem>& rules) { return BuildPacketRuleBlock(rules); });
  return !block.empty() && upload(block);
}

}  // namespace kest
