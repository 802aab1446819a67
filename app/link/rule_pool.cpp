/*
 * Converts rule items to and from offset form, in which texts, paths and value lists live in a
 * shared byte pool and the records hold offsets into it. PoolReserve sizes the pool before a
 * PoolWriter places anything, and ToOffsetForm places no more than PoolReserve counted, since Put
 * drops whatever does not fit. On the way back, PoolReader checks every offset, length and NUL
 * against the pool before FromOffsetForm builds an item, whose pool references are then zeroed.
 */
#include "app/link/rule_pool.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace kest {
namespace {

constexpr auto kListMode = static_cast<std::uint8_t>(pylo::MatchMode::kList);

std::uint64_t ListReserve(const pylo::MatchSpec& condition,
                          const std::vector<std::uint32_t>& values) {
  // Four bytes per value plus one more word for the alignment padding PlaceList may add; only
  // list-mode conditions take room. Example: 3 values reserve 16 bytes.
  return condition.mode == kListMode ? 4 * (std::uint64_t{values.size()} + 1) : 0;
}

// A list's values are its entries: they go into the pool and Second indexes them. An empty
// list is stored as it stands, its Second not interpreted.
void PlaceCondition(pylo::MatchSpec& condition, const std::vector<std::uint32_t>& values,
                    PoolWriter& pool) {
  if (condition.mode != kListMode) return;
  // First holds the value count and Second the list's start as a 4-byte index into the pool.
  condition.first = static_cast<std::uint32_t>(values.size());
  if (!values.empty()) condition.second = pool.PlaceList(values);
}

bool LoadCondition(pylo::MatchSpec& condition, std::vector<std::uint32_t>& values,
                   const PoolReader& pool) {
  // A non-list condition or an empty list leaves values empty and Second as stored.
  if (condition.mode != kListMode || condition.first == 0) return true;
  auto entries = pool.List(condition.second, condition.first);
  if (!entries) return false;
  values = std::move(*entries);
  condition.second = 0;  // referenced the pool; in memory the values stand on their own
  return true;
}

std::string TextUpToNul(pylo::ByteSpan bytes) {
  const auto nul = std::find(bytes.begin(), bytes.end(), std::byte{0});
  // The bytes up to the first NUL, or all of them when there is none.
  std::string text(static_cast<std::size_t>(nul - bytes.begin()), '\0');
  std::transform(bytes.begin(), nul, text.begin(),
                 [](std::byte b) { return static_cast<char>(b); });
  return text;
}

bool HoldsNul(pylo::ByteSpan bytes) {
  return std::find(bytes.begin(), bytes.end(), std::byte{0}) != bytes.end();
}

}  // namespace

// A text holding a NUL would be cut short when read back, so such an item cannot be stored.
bool FitsOffsetForm(const AppRuleItem& item) { return item.path.find('\0') == std::string::npos; }

bool FitsOffsetForm(const PacketRuleItem& item) {
  return item.name.find('\0') == std::string::npos &&
         item.description.find('\0') == std::string::npos;
}

std::uint64_t PoolReserve(const AppRuleItem& item) {
  std::uint64_t reserve = item.path.size() + 1;
  for (const AppList list : kAppLists)
    reserve += ListReserve(ConditionOf(item.rule, list), item.Values(list));
  return reserve;
}

std::uint64_t PoolReserve(const PacketRuleItem& item) {
  // Each text takes a 4-byte length, its bytes and a NUL: a name "ab" reserves 7.
  std::uint64_t reserve = (item.name.size() + 5) + (item.description.size() + 5);
  for (const PacketList list : PacketListsOf(item.rule.protocol))
    reserve += ListReserve(ConditionOf(item.rule, list), item.Values(list));
  return reserve;
}

void PoolWriter::Put(std::span<const std::byte> bytes) {
  // The check subtracts rather than adds, so offset_ + size cannot overflow.
  const bool fits = offset_ <= pool_.size() && pool_.size() - offset_ >= bytes.size();
  assert(fits && "the pool was sized by PoolReserve");
  // With too little room, neither the pool nor the offset changes.
  if (!fits) return;
  if (!bytes.empty()) std::memcpy(pool_.data() + offset_, bytes.data(), bytes.size());
  offset_ += bytes.size();
}

std::uint32_t PoolWriter::PlacePath(std::string_view path) {
  const auto at = static_cast<std::uint32_t>(offset_);
  // Paths carry no length word; their NUL ends them, which is why PoolReader::Path requires one.
  Put(std::as_bytes(std::span(path)));
  Put(std::array{std::byte{0}});
  return at;
}

std::uint32_t PoolWriter::PlaceText(std::string_view text) {
  const auto at = static_cast<std::uint32_t>(offset_);
  std::array<std::byte, 4> length{};
  // The length word counts the NUL: "ab" stores 3.
  pylo::StoreLe<std::uint32_t>(length, 0, static_cast<std::uint32_t>(text.size() + 1));
  Put(length);
  Put(std::as_bytes(std::span(text)));
  Put(std::array{std::byte{0}});
  return at;
}

std::uint32_t PoolWriter::PlaceList(std::span<const std::uint32_t> values) {
  // Always moves to the next multiple of 4, even when already aligned: offset 8 goes to 12 (index
  // 3), offset 5 to 8 (index 2). At most 4 bytes are skipped, matching ListReserve's extra word.
  offset_ = (offset_ / 4 + 1) * 4;
  // The index counts 4-byte words from the pool's start, as PoolReader::List expects.
  const auto index = static_cast<std::uint32_t>(offset_ / 4);
  for (const std::uint32_t value : values) {
    std::array<std::byte, 4> bytes{};
    pylo::StoreLe<std::uint32_t>(bytes, 0, value);
    Put(bytes);
  }
  return index;
}

pylo::AppRule ToOffsetForm(const AppRuleItem& item, PoolWriter& pool) {
  pylo::AppRule stored = item.rule;
  stored.pathOffset = pool.PlacePath(item.path);
  for (const AppList list : kAppLists)
    PlaceCondition(ConditionOf(stored, list), item.Values(list), pool);
  return stored;
}

StoredPacketRule ToOffsetForm(const PacketRuleItem& item, PoolWriter& pool) {
  StoredPacketRule stored{item.rule, 0, item.reserved};
  // Only the protocol's own lists are placed, matching what PoolReserve counted for it.
  for (const PacketList list : PacketListsOf(item.rule.protocol))
    PlaceCondition(ConditionOf(stored.rule, list), item.Values(list), pool);
  stored.rule.textOffset = pool.PlaceText(item.name);
  stored.description = pool.PlaceText(item.description);
  return stored;
}

std::optional<std::string> PoolReader::Path(std::uint32_t offset) const {
  // An offset at or past the pool's end has nothing to read and is refused.
  if (offset >= pool_.size()) return std::nullopt;
  const pylo::ByteSpan rest = pool_.subspan(offset);
  if (!HoldsNul(rest)) return std::nullopt;
  return TextUpToNul(rest);
}

std::optional<std::string> PoolReader::Text(std::uint32_t offset) const {
  const auto length = pylo::LoadLe<std::uint32_t>(pool_, offset);
  if (!length) return std::nullopt;
  const pylo::ByteSpan rest = pool_.subspan(std::size_t{offset} + 4);
  // The declared length must fit, and a NUL must appear within it; the text ends at the first NUL,
  // which may come before the last byte.
  if (*length > rest.size()) return std::nullopt;
  const pylo::ByteSpan bytes = rest.first(*length);
  if (!HoldsNul(bytes)) return std::nullopt;
  return TextUpToNul(bytes);
}

std::optional<std::vector<std::uint32_t>> PoolReader::List(std::uint32_t index,
                                                           std::uint32_t count) const {
  // A list of no entries reads nothing, so where it starts does not matter.
  if (count == 0) return std::vector<std::uint32_t>{};
  // 64-bit arithmetic keeps a large index plus count from wrapping past the bound.
  if ((std::uint64_t{index} + count) * 4 > pool_.size()) return std::nullopt;
  std::vector<std::uint32_t> values(count);
  for (std::uint32_t i = 0; i < count; ++i)
    values[i] = *pylo::LoadLe<std::uint32_t>(pool_, (std::size_t{index} + i) * 4);
  return values;
}

std::optional<AppRuleItem> FromOffsetForm(const pylo::AppRule& stored, const PoolReader& pool) {
  AppRuleItem item;
  item.rule = stored;
  auto path = pool.Path(stored.pathOffset);
  if (!path) return std::nullopt;
  item.path = std::move(*path);
  // Zeroed because in memory the path stands on its own; textOffset is zeroed below for the same
  // reason.
  item.rule.pathOffset = 0;
  for (const AppList list : kAppLists)
    if (!LoadCondition(ConditionOf(item.rule, list), item.Values(list), pool)) return std::nullopt;
  return item;
}

std::optional<PacketRuleItem> FromOffsetForm(const StoredPacketRule& stored,
                                             const PoolReader& pool) {
  PacketRuleItem item;
  item.rule = stored.rule;
  item.reserved = stored.reserved;
  auto name = pool.Text(stored.rule.textOffset);
  auto description = pool.Text(stored.description);
  // Both texts must read before the item is filled in; either failing rejects the record.
  if (!name || !description) return std::nullopt;
  item.name = std::move(*name);
  item.description = std::move(*description);
  item.rule.textOffset = 0;
  for (const PacketList list : PacketListsOf(item.rule.protocol))
    if (!LoadCondition(ConditionOf(item.rule, list), item.Values(list), pool)) return std::nullopt;
  return item;
}

}  // namespace kest
