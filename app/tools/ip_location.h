// The IP location table "IPC.DAT": address ranges with a short text saying where they are.
// The file is one zlib stream; inflated, it holds a u32 entry count, a u32 area size and the
// entries, each a u32 low and high bound (address a.b.c.d as a*2^24 + b*2^16 + c*2^8 + d,
// both inclusive), a u8 text length n and n bytes of GBK text, all little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

class LocationTable {
 public:
  LocationTable() = default;
  LocationTable(std::uint32_t count, std::vector<std::byte> entries)
      : count_(count), entries_(std::move(entries)) {}

  // The text of the last entry that contains `address` (host-order number as above),
  // converted to UTF-8; empty when none does.
  std::string LookupLocation(std::uint32_t address) const;
  // The same text as the file holds it (GBK); nothing when no entry contains the address.
  std::optional<std::string> FindText(std::uint32_t address) const;

  bool Empty() const { return entries_.empty(); }
  // The entry count the table announces.
  std::uint32_t Count() const { return count_; }

 private:
  std::uint32_t count_ = 0;
  std::vector<std::byte> entries_;
};

// A table, and why it is empty when the file was there but could not be used: a text for the
// run log. A missing file is no error.
struct LocationLoad {
  LocationTable table;
  std::string error;
};

// Inflating stops here: a real table is a few megabytes, a zlib bomb is not let eat memory.
inline constexpr std::size_t kMaxInflatedTable = 64 << 20;

// The table loaded at program start, kept for the whole run and shared read-only by whoever
// shows locations (the route trace's thread among them); an empty table until it is set.
std::shared_ptr<const LocationTable> ProgramLocations();
void SetProgramLocations(std::shared_ptr<const LocationTable> table);

// "IPC.DAT" in the program folder.
LocationLoad LoadLocationTable();
LocationLoad LoadLocationTable(const std::string& path);
// The file's bytes (one zlib stream).
LocationLoad ParseLocationTable(std::span<const std::byte> stream,
                                std::size_t maxInflated = kMaxInflatedTable);
// The inflated content.
LocationLoad ParseLocationContent(std::span<const std::byte> content);

// GBK text as UTF-8; a byte sequence GBK does not have becomes U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

}  // namespace kest
