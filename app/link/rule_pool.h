// The offset form of rules: how a rule's texts and value lists are placed into the pool of a
// rule file or upload block, and read back from a loaded one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/link/rule_lists.h"
#include "driver/logic/byte_io.h"

namespace kest {

// A packet rule's stored record without its leading FormFlag byte: the 100-byte rule (whose
// TextOffset references the name), the description's reference and four carried bytes.
struct StoredPacketRule {
  pylo::PacketRule rule{};
  std::uint32_t description = 0;
  std::array<std::uint8_t, 4> reserved{};
};
inline constexpr std::size_t kStoredPacketRuleSize = 109;  // FormFlag byte included

// Whether the offset form can hold the rule's texts: they are stored up to their NUL, so a
// path, name or description that holds one would come back cut.
bool FitsOffsetForm(const AppRuleItem& item);
bool FitsOffsetForm(const PacketRuleItem& item);

// The pool room a rule reserves: 4·(count + 1) for each list (count 0 included), which
// covers its alignment step; the path and its NUL; a text's length word, bytes and NUL.
std::uint64_t PoolReserve(const AppRuleItem& item);
std::uint64_t PoolReserve(const PacketRuleItem& item);

// Fills a zero-filled pool from its start, item after item.
class PoolWriter {
 public:
  explicit PoolWriter(pylo::MutableByteSpan pool) : pool_(pool) {}

  // The text and its NUL, unaligned; gives its byte offset.
  std::uint32_t PlacePath(std::string_view path);
  // A u32 holding length + 1, then the text and its NUL, unaligned; gives the length word's
  // byte offset.
  std::uint32_t PlaceText(std::string_view text);
  // Moves to the next multiple of 4 strictly beyond the running offset (1 to 4 bytes on),
  // then the values; gives the first value's index in 32-bit units.
  std::uint32_t PlaceList(std::span<const std::uint32_t> values);

 private:
  void Put(std::span<const std::byte> bytes);

  pylo::MutableByteSpan pool_;
  std::size_t offset_ = 0;
};

// The offset-form copy of a rule; the rule in the list is left as it is.
pylo::AppRule ToOffsetForm(const AppRuleItem& item, PoolWriter& pool);
StoredPacketRule ToOffsetForm(const PacketRuleItem& item, PoolWriter& pool);

// References into a loaded pool; each read gives nothing when it would leave the pool.
class PoolReader {
 public:
  explicit PoolReader(pylo::ByteSpan pool) : pool_(pool) {}

  // The text from `offset` up to its NUL, which must lie inside the pool.
  std::optional<std::string> Path(std::uint32_t offset) const;
  // The L bytes behind the length word at `offset`; they must hold a NUL, where the text ends.
  std::optional<std::string> Text(std::uint32_t offset) const;
  std::optional<std::vector<std::uint32_t>> List(std::uint32_t index, std::uint32_t count) const;

 private:
  pylo::ByteSpan pool_;
};

// The list form of a stored rule, or nothing when a reference leads outside the pool. A
// packet rule's lists are those of its own protocol: none for a protocol outside the five.
std::optional<AppRuleItem> FromOffsetForm(const pylo::AppRule& stored, const PoolReader& pool);
std::optional<PacketRuleItem> FromOffsetForm(const StoredPacketRule& stored,
                                             const PoolReader& pool);

}  // namespace kest
