// The program's settings: what the registry key "\Software\mirq\fw\" holds elsewhere, kept
// in "kest.ini" in the program folder. Keys are subkey paths below that key ("" for the key
// itself); key and value names compare without regard to ASCII case, as the registry's do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include <sys/types.h>

#include "app/link/file_io.h"

namespace kest {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The stored value, or `fallback` when there is none or it is of the other type.
  virtual std::int64_t ReadInteger(std::string_view key, std::string_view name,
                                   std::int64_t fallback) const = 0;
  virtual std::string ReadString(std::string_view key, std::string_view name,
                                 std::string_view fallback) const = 0;
  // Stores the value and saves it at once; false when the save failed (the value stays in
  // effect for this run).
  virtual bool WriteInteger(std::string_view key, std::string_view name, std::int64_t value) = 0;
  virtual bool WriteString(std::string_view key, std::string_view name, std::string_view value) = 0;
};

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

using SettingValue = std::variant<std::int64_t, std::string>;
using SettingsKey = std::map<std::string, SettingValue, CaseInsensitiveLess>;
using SettingsTable = std::map<std::string, SettingsKey, CaseInsensitiveLess>;

// The file's text: values of the key itself first, then one "[subkey]" section per subkey.
// Integers are bare decimals, texts are quoted with C-like escapes, names are quoted when
// they hold anything but letters, digits, "_-.\" and non-ASCII bytes. Lines that cannot be
// read are left out, and so are the values under a section header that cannot be read.
SettingsTable ParseSettings(std::string_view text);
std::string FormatSettings(const SettingsTable& table);

// "a\b\" and "\a\b" both name the subkey "a\b".
std::string NormalizeSettingsKey(std::string_view key);

// The settings in memory only, for tests of what uses them.
class MemorySettingsStore : public SettingsStore {
 public:
  std::int64_t ReadInteger(std::string_view key, std::string_view name,
                           std::int64_t fallback) const override;
  std::string ReadString(std::string_view key, std::string_view name,
                         std::string_view fallback) const override;
  bool WriteInteger(std::string_view key, std::string_view name, std::int64_t value) override;
  bool WriteString(std::string_view key, std::string_view name, std::string_view value) override;

  const SettingsTable& Table() const { return table_; }

 private:
  SettingsTable table_;
};

// The settings file, read once when made and saved whole after every write.
class IniSettingsStore : public SettingsStore {
 public:
  explicit IniSettingsStore(std::string path, WriteCall write = {});

  // "kest.ini" in the program folder.
  static std::string DefaultPath();

  std::int64_t ReadInteger(std::string_view key, std::string_view name,
                           std::int64_t fallback) const override;
  std::string ReadString(std::string_view key, std::string_view name,
                         std::string_view fallback) const override;
  bool WriteInteger(std::string_view key, std::string_view name, std::int64_t value) override;
  bool WriteString(std::string_view key, std::string_view name, std::string_view value) override;

 private:
  bool Write(std::string_view key, std::string_view name, SettingValue value);

  const std::string path_;
  const WriteCall write_;
  mutable std::mutex mutex_;
  SettingsTable table_;
};

}  // namespace kest
