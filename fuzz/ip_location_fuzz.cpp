// Random IP location tables, as inflated content, as content packed by zlib, or as a raw
// stream. Promises checked besides staying inside the buffers:
//  - a load that fails leaves an empty table that finds nothing;
//  - a loaded table finds, for every address tried, what an independent walk of the content
//    finds (the last containing entry, never past the area);
//  - every location text comes out as valid UTF-8.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/tools/ip_location.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::optional<std::string> ReferenceWalk(const std::vector<std::uint8_t>& content,
                                         std::uint32_t address) {
  if (content.size() < 8) return std::nullopt;
  const std::uint32_t count = Le32(content.data());
  const std::uint64_t areaSize = Le32(content.data() + 4);
  if (content.size() - 8 < areaSize) return std::nullopt;
  const std::uint8_t* area = content.data() + 8;
  std::optional<std::string> found;
  std::uint64_t at = 0;
  for (std::uint32_t i = 0; i < count && at + 9 <= areaSize; ++i) {
    const std::uint8_t n = area[at + 8];
    if (at + 9 + n > areaSize) break;
    if (Le32(area + at) <= address && address <= Le32(area + at + 4))
      found = std::string(area + at + 9, area + at + 9 + n);
    at += 9 + n;
  }
  return found;
}

bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

std::span<const std::byte> AsBytes(const std::vector<std::uint8_t>& bytes) {
  return std::as_bytes(std::span<const std::uint8_t>(bytes));
}

// The content a raw stream inflates to, when zlib alone gets it out in a bounded buffer.
std::optional<std::vector<std::uint8_t>> Uncompress(const std::vector<std::uint8_t>& stream) {
  std::vector<std::uint8_t> content(1 << 20);
  uLongf size = content.size();
  if (uncompress(content.data(), &size, stream.data(), stream.size()) != Z_OK) return std::nullopt;
  content.resize(size);
  return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 3;
  const std::vector<std::uint8_t> input(data + 1, data + size);
  std::optional<std::vector<std::uint8_t>> content;
  kest::LocationLoad load;
  if (mode == 0) {
    content = input;
    load = kest::ParseLocationContent(AsBytes(input));
  } else if (mode == 1) {
    content = input;
    uLongf packedSize = compressBound(input.size());
    std::vector<std::uint8_t> packed(packedSize);
    if (compress(packed.data(), &packedSize, input.data(), input.size()) != Z_OK) std::abort();
    packed.resize(packedSize);
    load = kest::ParseLocationTable(AsBytes(packed));
  } else {
    load = kest::ParseLocationTable(AsBytes(input), 1 << 20);
    if (load.error.empty()) content = Uncompress(input);
  }

  // The addresses tried: both bounds of every entry header the input could hold, and beside.
  std::vector<std::uint32_t> addresses = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (std::size_t at = 0; at + 4 <= input.size() && addresses.size() < 64; at += 4) {
    const std::uint32_t value = Le32(input.data() + at);
    addresses.insert(addresses.end(), {value - 1, value, value + 1});
  }
  for (const std::uint32_t address : addresses) {
    const auto found = load.table.FindText(address);
    if (!load.error.empty() && (found || !load.table.Empty())) std::abort();
    if (load.error.empty() && content && found != ReferenceWalk(*content, address)) std::abort();
    if (!ValidUtf8(load.table.LookupLocation(address))) std::abort();
  }
  return 0;
}
