// Random settings files. Promises checked besides staying inside the buffers:
//  - whatever the parser keeps can be written and reads back equal, and writing that again
//    gives the same text;
//  - every value kept is what the store's reads give after writing it through the store.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "app/link/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(data, data + size);
  const kest::SettingsTable first = kest::ParseSettings(text);
  const std::string written = kest::FormatSettings(first);
  const kest::SettingsTable second = kest::ParseSettings(written);
  if (second != first) std::abort();
  if (kest::FormatSettings(second) != written) std::abort();

  kest::MemorySettingsStore store;
  for (const auto& [key, values] : first) {
    for (const auto& [name, value] : values) {
      if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        store.WriteInteger(key, name, *integer);
        if (store.ReadInteger(key, name, *integer + 1) != *integer) std::abort();
      } else {
        const std::string& textValue = std::get<std::string>(value);
        store.WriteString(key, name, textValue);
        if (store.ReadString(key, name, textValue + "x") != textValue) std::abort();
      }
    }
  }
  if (store.Table() != first) std::abort();
  return 0;
}
