// This machine's shares as page 11 lists them: what a share is, which are system shares,
// the rows of the list, and the reading of what Samba's tools print about them (testparm,
// "net usershare info", smbstatus). Every text read here is outside input.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kest {

enum class ShareKind { kFolder, kPrinter };

struct LocalShare {
  std::string name;
  std::string path;  // the local folder
  std::string comment;
  ShareKind kind = ShareKind::kFolder;
  bool browseable = true;
  std::uint32_t currentUses = 0;
  std::optional<std::uint32_t> maxUses;  // none: unlimited
  // A usershare (made with "net usershare"), as opposed to one of the configuration.
  bool usershare = false;
  bool writable = false;
  bool guestsAllowed = false;
};

inline constexpr char kUnlimitedUsesText[] = "最多";

// Listed only with "显示系统共享": names ending in "$", shares that are no folder (printers,
// no absolute path such as [homes]) and shares kept out of the browse list.
bool IsSystemShare(const LocalShare& share);

// The texts of one row: "位置", "共享名", "当前用户", "允许用户数", "注释".
struct ShareRow {
  std::string location, name, currentUses, allowedUses, comment;
};
ShareRow BuildShareRow(const LocalShare& share);
std::vector<ShareRow> BuildShareRows(const std::vector<LocalShare>& shares, bool showSystem);

// One "[name]" section of testparm's or net's output, with its "key = value" lines; keys in
// lower case with their blanks as they are.
struct ShareSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
  const std::string* Find(std::string_view key) const;
};
std::vector<ShareSection> ParseShareSections(std::string_view text);

// The shares of `testparm -s`: every section but [global], less those made unavailable.
std::vector<LocalShare> SharesFromConfiguration(const std::vector<ShareSection>& sections);
// The shares of `net usershare info --long`.
std::vector<LocalShare> SharesFromUsershares(const std::vector<ShareSection>& sections);
// The share of one file of the usershare folder ("#VERSION 2", then key=value lines; the file
// is named after the share in lower case, "sharename" keeps its case); none without a path.
std::optional<LocalShare> UsershareFromFile(std::string_view fileName, std::string_view content);

// Open connections by share name (lower case) from `smbstatus --json -S`; nothing when the
// text is no such report.
std::map<std::string, std::uint32_t> ParseConnectionCounts(std::string_view json);

// The configuration's shares, then the usershares that no share of the configuration hides
// (Samba lets a share of smb.conf win over a usershare of the same name), with their counts.
std::vector<LocalShare> MergeShares(std::vector<LocalShare> configured,
                                    const std::vector<LocalShare>& usershares,
                                    const std::map<std::string, std::uint32_t>& counts);

// A share name as Samba compares it.
std::string LowerAscii(std::string_view text);

}  // namespace kest
