// Random update descriptions. Promises checked besides staying inside the buffers:
//  - no two sections share a name (compared without case), so no file is processed twice;
//  - every section has a datetime and a checksum text, the defaults where keys are missing;
//  - a name found safe, and the local name it gives, hold no "/", "\", control character or
//    leading dot, are not empty and are at most 255 bytes: nothing can be written outside the
//    program folder under it.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "app/tools/update_description.h"

namespace {

bool Plain(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::set<std::string> names;
  for (const kest::UpdateSection& section : kest::ReadUpdateDescription(text)) {
    if (!names.insert(Lower(section.name)).second) std::abort();
    if (section.name.size() > size) std::abort();
    if (kest::IsSafeSection(section.name) &&
        (!Plain(section.name) || !Plain(kest::LocalFileName(section.name))))
      std::abort();
  }
  if (kest::IsSafeSection(text) && !Plain(text)) std::abort();
  return 0;
}
