// The update description "update/Update.ini" the update server sends: an INI text with one
// section per file, in the order they are processed; the last section names no file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

struct UpdateSection {
  std::string name;      // the file's name on the server
  std::string datetime;  // the installed file's stamp text that counts as current
  std::string checksum;  // MD5 of the file, 32 lower-case hexadecimal digits
};

inline constexpr char kDefaultDatetime[] = "1900-1-1";
// Never the text of a digest, so a file without a checksum never passes.
inline constexpr char kDefaultChecksum[] = "00000000";

// The sections in their order, with the defaults for missing keys. Section and key names
// compare without ASCII case; a section that appears again is merged into its first
// appearance, so each file is processed once, and the first value of a key counts. Lines outside
// "[name]" headers, comments (";") and lines without "=" are skipped. Names and values lose blanks
// at both ends.
std::vector<UpdateSection> ReadUpdateDescription(std::string_view text);

// The name the file is installed under: the part before the first ".htm", else the name.
std::string LocalFileName(std::string_view sectionName);

// A name the update may write under: not empty, at most 255 bytes, no "/" or "\", no leading
// dot (which also rules out "." and ".."), no control characters, and not the work folder
// "update" itself.
bool IsPlainFileName(std::string_view name);

// Both the server's name and the local name it gives are plain file names.
bool IsSafeSection(std::string_view sectionName);

}  // namespace kest
