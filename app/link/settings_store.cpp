/*
 * Reads and writes a settings text made of bracketed section keys and "name = value" lines, where
 * a value is an integer or a text. ParseSettings builds the table, FormatSettings writes it back,
 * and Quote and ReadQuoted form a matching escape pair, so texts with quotes or control bytes
 * survive a round trip. MemorySettingsStore keeps the table in memory only. IniSettingsStore loads
 * its file once when made, answers reads from the table under its mutex and, on each write,
 * updates the table and rewrites the whole file while still holding the lock.
 */
#include "app/link/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "app/link/file_io.h"
#include "app/link/program_folder.h"

namespace kest {
namespace {

// A settings file is a few hundred bytes; a far larger one is not ours and is not read.
constexpr std::size_t kMaxSettingsFile = 1 << 20;
// ParseSettings skips it when the text begins with it; FormatSettings never writes it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

// ASCII only: every other byte, UTF-8 included, compares as it is.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // Inner blanks stay: " \tab c " gives "ab c".
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text at the start of `rest`, which is left after its closing quote.
std::optional<std::string> ReadQuoted(std::string_view& rest) {
  // Starts at 1 to skip the opening quote the caller has already seen.
  std::string text;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') {
      rest.remove_prefix(i + 1);
      return text;
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    // A backslash as the last character leaves the text unclosed.
    if (++i == rest.size()) return std::nullopt;
    switch (rest[i]) {
      case '\\':
        text += '\\';
        break;
      case '"':
        text += '"';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'x': {
        // Both digits must lie inside rest; "\x4A" gives 4·16 + 10 = 74.
        const int high = i + 2 < rest.size() ? HexDigit(rest[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(rest[i + 2]) : -1;
        if (low < 0) return std::nullopt;
        text += static_cast<char>(high * 16 + low);
        // Past the two digits; the loop's ++i then moves beyond them.
        i += 2;
        break;
      }
      default:
        // An unknown escape rejects the whole value rather than keeping the backslash.
        return std::nullopt;
    }
  }
  return std::nullopt;  // never closed
}

// "[name]" or "["quoted name"]", nothing after it.
std::optional<std::string> ReadSectionHeader(std::string_view line) {
  // Skips the '[' that the caller checked.
  std::string_view rest = Trim(line.substr(1));
  std::string key;
  if (!rest.empty() && rest.front() == '"') {
    auto quoted = ReadQuoted(rest);
    if (!quoted) return std::nullopt;
    key = std::move(*quoted);
    rest = Trim(rest);
  } else {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    key = Trim(rest.substr(0, close));
    // rest keeps the ']', so the check below demands that nothing follow it: "[a] ;c" is rejected.
    rest.remove_prefix(close);
  }
  if (rest != "]") return std::nullopt;
  // Normalised so that "[\Main\]" and "[Main]" name the same section.
  return NormalizeSettingsKey(key);
}

std::optional<std::int64_t> ReadInteger(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty() || (text.front() != '-' && (text.front() < '0' || text.front() > '9')))
    return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters such as "12px" fail here, as does a number too large for 64 bits;
  // ReadValue then keeps the text.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A bare value is an integer when it reads as one and a text otherwise.
std::optional<SettingValue> ReadValue(std::string_view text) {
  if (!text.empty() && text.front() == '"') {
    auto quoted = ReadQuoted(text);
    // Only blanks may follow the closing quote; otherwise the whole entry is dropped.
    if (!quoted || !Trim(text).empty()) return std::nullopt;
    return SettingValue(std::move(*quoted));
  }
  if (const auto integer = ReadInteger(text)) return SettingValue(*integer);
  // A bare value that is not an integer is kept verbatim, so bare abc and quoted "abc" read the
  // same.
  return SettingValue(std::string(text));
}

// "name = value", the name bare or quoted.
std::optional<std::pair<std::string, SettingValue>> ReadEntry(std::string_view line) {
  std::string name;
  std::string_view rest = line;
  // line is never empty here: ParseSettings skips empty lines before calling.
  if (line.front() == '"') {
    auto quoted = ReadQuoted(rest);
    if (!quoted) return std::nullopt;
    name = std::move(*quoted);
    rest = Trim(rest);
    if (rest.empty() || rest.front() != '=') return std::nullopt;
  } else {
    // A bare name ends at the first '=', which is why NameText quotes any name holding one.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    name = Trim(line.substr(0, equals));
    if (name.empty()) return std::nullopt;
    // Both branches leave rest on the '=', which substr(1) skips.
    rest = line.substr(equals);
  }
  // An empty value becomes an empty text, since ReadInteger rejects empty input.
  auto value = ReadValue(Trim(rest.substr(1)));
  if (!value) return std::nullopt;
  return std::pair(std::move(name), std::move(*value));
}

std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        quoted += "\\\\";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        // Control bytes and DEL become two hex digits that ReadQuoted's \x reads back; bytes from
        // 0x80 up pass unchanged.
        if (byte < 0x20 || byte == 0x7F) {
          quoted += "\\x";
          quoted += kHex[byte >> 4];
          quoted += kHex[byte & 0xF];
        } else {
          quoted += c;
        }
    }
  }
  return quoted + '"';
}

// Names stay bare while nothing in them could be taken for the file's own marks.
std::string NameText(std::string_view name) {
  // Blanks, '=', brackets, quotes and comment marks force quoting; an empty name is quoted too,
  // since ReadEntry rejects an empty bare name.
  const bool bare = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '\\';
  });
  return bare ? std::string(name) : Quote(name);
}

std::string ValueText(const SettingValue& value) {
  // Texts are always quoted, so a text such as "12" reads back as a text, not an integer.
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  return Quote(std::get<std::string>(value));
}

template <typename T>
const T* FindValue(const SettingsTable& table, std::string_view key, std::string_view name) {
  // Only the key is normalised; names are looked up as given.
  const auto section = table.find(NormalizeSettingsKey(key));
  if (section == table.end()) return nullptr;
  const auto entry = section->second.find(name);
  // A value of the other type counts as missing, so the caller's fallback is used.
  return entry == section->second.end() ? nullptr : std::get_if<T>(&entry->second);
}

void Store(SettingsTable& table, std::string_view key, std::string_view name, SettingValue value) {
  // Replaces an earlier value of either type.
  table[NormalizeSettingsKey(key)].insert_or_assign(std::string(name), std::move(value));
}

std::string ReadSettingsFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text;
  if (!file) return text;
  // One byte past the limit is read: a count above it marks the file as too large, and the text is
  // emptied. A missing file also gives an empty text.
  text.resize(kMaxSettingsFile + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxSettingsFile) text.clear();
  return text;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

std::string NormalizeSettingsKey(std::string_view key) {
  // "\a\b\" gives "a\b"; a key of backslashes alone becomes the empty key.
  const std::size_t first = key.find_first_not_of('\\');
  if (first == std::string_view::npos) return {};
  return std::string(key.substr(first, key.find_last_not_of('\\') - first + 1));
}

SettingsTable ParseSettings(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  SettingsTable table;
  std::string key;
  bool keyUnreadable = false;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The min covers a last line without a newline.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      auto header = ReadSectionHeader(line);
      // After an unreadable header, entries are skipped until the next readable header rather than
      // landing in the previous section.
      keyUnreadable = !header;
      if (header) key = std::move(*header);
      continue;
    }
    if (keyUnreadable) continue;  // its values would land in the wrong key
    // A repeated name in a section keeps the last value read.
    if (auto entry = ReadEntry(line)) Store(table, key, entry->first, std::move(entry->second));
  }
  return table;
}

std::string FormatSettings(const SettingsTable& table) {
  std::string text = "; Settings of the desktop program, written by it at every change.\n";
  for (const auto& [key, values] : table) {
    if (values.empty()) continue;
    // The empty key gets no header line.
    if (!key.empty()) text += "\n[" + NameText(key) + "]\n";
    for (const auto& [name, value] : values) text += NameText(name) + "=" + ValueText(value) + "\n";
  }
  return text;
}

std::int64_t MemorySettingsStore::ReadInteger(std::string_view key, std::string_view name,
                                              std::int64_t fallback) const {
  const auto* value = FindValue<std::int64_t>(table_, key, name);
  // Also the fallback when the stored value is a text.
  return value ? *value : fallback;
}

std::string MemorySettingsStore::ReadString(std::string_view key, std::string_view name,
                                            std::string_view fallback) const {
  const auto* value = FindValue<std::string>(table_, key, name);
  return value ? *value : std::string(fallback);
}

bool MemorySettingsStore::WriteInteger(std::string_view key, std::string_view name,
                                       std::int64_t value) {
  // Writes to memory cannot fail.
  Store(table_, key, name, value);
  return true;
}

bool MemorySettingsStore::WriteString(std::string_view key, std::string_view name,
                                      std::string_view value) {
  Store(table_, key, name, std::string(value));
  return true;
}

IniSettingsStore::IniSettingsStore(std::string path, WriteCall write)
    : path_(std::move(path)),
      write_(std::move(write)),
      table_(ParseSettings(ReadSettingsFile(path_))) {}

// Plain concatenation: no separator is added between the folder and the file name.
std::string IniSettingsStore::DefaultPath() { return ProgramFolder() + "kest.ini"; }

std::int64_t IniSettingsStore::ReadInteger(std::string_view key, std::string_view name,
                                           std::int64_t fallback) const {
  const std::lock_guard lock(mutex_);
  const auto* value = FindValue<std::int64_t>(table_, key, name);
  return value ? *value : fallback;
}

std::string IniSettingsStore::ReadString(std::string_view key, std::string_view name,
                                         std::string_view fallback) const {
  const std::lock_guard lock(mutex_);
  const auto* value = FindValue<std::string>(table_, key, name);
  return value ? *value : std::string(fallback);
}

bool IniSettingsStore::WriteInteger(std::string_view key, std::string_view name,
                                    std::int64_t value) {
  return Write(key, name, value);
}

bool IniSettingsStore::WriteString(std::string_view key, std::string_view name,
                                   std::string_view value) {
  return Write(key, name, std::string(value));
}

bool IniSettingsStore::Write(std::string_view key, std::string_view name, SettingValue value) {
  const std::lock_guard lock(mutex_);
  Store(table_, key, name, std::move(value));
  // The table keeps the new value even when the file write fails; the result reports only the
  // file.
  return WriteFileAtomically(path_, FormatSettings(table_), WhenPresent::kReplace, write_);
}

}  // namespace kest
