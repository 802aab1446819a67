/*
 * Parses the update description line by line into sections, then judges whether a section's names
 * are fit to write under. ReadUpdateDescription collects PendingSection records so it can tell a
 * key already set from one still holding its default, and it drops those flags from the result.
 * LocalFileName and IsPlainFileName together back IsSafeSection.
 */
#include "app/tools/update_description.h"

#include <algorithm>
#include <cctype>

namespace kest {
namespace {

std::string_view Trim(std::string_view text) {
  // Only these four blanks are stripped; other whitespace, such as a form feed, stays part of the
  // text.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator std::equal also compares lengths, so "datetim" never matches "datetime". The
  // cast to unsigned char keeps std::tolower defined for bytes above 0x7f.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

struct PendingSection {
  UpdateSection section;
  // Set once a key's first value is taken, so later lines for the same key are ignored, whether in
  // this section or in a repeated one.
  bool hasDatetime = false;
  bool hasChecksum = false;
};

}  // namespace

std::vector<UpdateSection> ReadUpdateDescription(std::string_view text) {
  std::vector<PendingSection> sections;
  // Null until the first header, so key lines before any section are dropped. It is re-pointed
  // after every push_back, so it never refers to an element that the vector has moved.
  PendingSection* current = nullptr;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // When no newline is left, this line is the last one and the loop ends after it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // A "[" without "]" is skipped but leaves the current section unchanged, so the keys after
      // it still land in the previous section.
      if (close == std::string_view::npos) continue;
      // "[ a ]" gives the name "a"; "[]" gives an empty name, which IsPlainFileName later refuses.
      const std::string_view name = Trim(line.substr(1, close - 1));
      const auto known = std::find_if(sections.begin(), sections.end(), [&](const auto& s) {
        return SameIgnoringCase(s.section.name, name);
      });
      if (known != sections.end()) {
        current = &*known;
      } else {
        sections.push_back({UpdateSection{std::string(name), kDefaultDatetime, kDefaultChecksum}});
        current = &sections.back();
      }
      continue;
    }
    const std::size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    // Only the first "=" splits the line, so "checksum = a=b" gives the value "a=b".
    const std::string_view value = Trim(line.substr(equals + 1));
    if (SameIgnoringCase(key, "datetime") && !current->hasDatetime) {
      current->section.datetime = std::string(value);
      current->hasDatetime = true;
    } else if (SameIgnoringCase(key, "checksum") && !current->hasChecksum) {
      current->section.checksum = std::string(value);
      current->hasChecksum = true;
    }
  }
  std::vector<UpdateSection> result;
  result.reserve(sections.size());
  for (PendingSection& pending : sections) result.push_back(std::move(pending.section));
  return result;
}

std::string LocalFileName(std::string_view sectionName) {
  // "fw.htm.bak" gives "fw" and "a.html" gives "a". A name without ".htm" stays whole, because
  // substr with npos takes the rest.
  const std::size_t htm = sectionName.find(".htm");
  return std::string(sectionName.substr(0, htm));
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  if (name == "update") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
  });
}

bool IsSafeSection(std::string_view sectionName) {
  // The server name is checked as well, because the run saves downloads under it in the work
  // folder, while the local name is what gets replaced in the program folder.
  return IsPlainFileName(sectionName) && IsPlainFileName(LocalFileName(sectionName));
}

}  // namespace kest
