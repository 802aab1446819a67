/*
 * Parses Samba's configuration text and usershare files into LocalShare values, and builds the
 * share page's rows from them. ParseShareSections splits smb.conf-style text into named sections
 * of lower-cased keys; SharesFromConfiguration and SharesFromUsershares read their own keys from
 * those sections, and UsershareFromFile wraps one usershare file as a section.
 * ParseConnectionCounts counts smbstatus's JSON connections per share, and MergeShares joins
 * configured shares, usershares and counts into one list. Names compare ASCII-lower-cased
 * throughout, while shares keep their own spelling.
 */
#include "app/network/share_list.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <set>

namespace kest {
namespace {

// Returns a view into the same text with spaces, tabs, carriage returns and newlines cut from both
// ends.
std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A missing key is neither yes nor no, so callers choose the default by the test they use: !IsNo
// defaults to true, IsYes to false.
bool IsYes(const std::string* value) {
  if (value == nullptr) return false;
  const std::string word = LowerAscii(*value);
  return word == "yes" || word == "true" || word == "1" || word == "y";
}

bool IsNo(const std::string* value) {
  if (value == nullptr) return false;
  const std::string word = LowerAscii(*value);
  return word == "no" || word == "false" || word == "0" || word == "n";
}

// The whole value must be decimal digits fitting 32 bits: "12" gives 12, while "", "-1", "+5",
// "12a" and "5000000000" give none.
std::optional<std::uint32_t> Number(const std::string* value) {
  if (value == nullptr) return std::nullopt;
  std::uint32_t number = 0;
  const char* end = value->data() + value->size();
  const auto [at, error] = std::from_chars(value->data(), end, number);
  if (error != std::errc() || at != end) return std::nullopt;
  return number;
}

}  // namespace

// Only A to Z change; every other byte, UTF-8 included, passes unchanged.
std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A share counts as a system share if its name ends in "$", it is a printer, its path is not
// absolute with at least two characters, or it is not browseable. "IPC$", a share with path "/"
// and a "homes" section without a path all count.
bool IsSystemShare(const LocalShare& share) {
  const bool hiddenName = !share.name.empty() && share.name.back() == '$';
  const bool folder =
      share.kind == ShareKind::kFolder && share.path.size() >= 2 && share.path.front() == '/';
  return hiddenName || !folder || !share.browseable;
}

ShareRow BuildShareRow(const LocalShare& share) {
  return {share.path, share.name, std::to_string(share.currentUses),
          share.maxUses ? std::to_string(*share.maxUses) : std::string(kUnlimitedUsesText),
          share.comment};
}

std::vector<ShareRow> BuildShareRows(const std::vector<LocalShare>& shares, bool showSystem) {
  std::vector<ShareRow> rows;
  for (const LocalShare& share : shares) {
    if (!showSystem && IsSystemShare(share)) continue;
    rows.push_back(BuildShareRow(share));
  }
  return rows;
}

// The first match wins, so of a key given twice the earlier value is read; keys are stored
// lower-cased, so `key` must be lower case to match.
const std::string* ShareSection::Find(std::string_view key) const {
  for (const auto& [name, value] : values) {
    if (name == key) return &value;
  }
  return nullptr;
}

// Comments start with "#" or ";" only at the start of a line. Lines before the first header and
// lines without "=" are dropped. Keys are trimmed and lower-cased; values are only trimmed.
std::vector<ShareSection> ParseShareSections(std::string_view text) {
  std::vector<ShareSection> sections;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view raw = text.substr(0, newline);
    // A last line without a newline is still read.
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    const std::string_view line = Trimmed(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // A name may hold "]" itself: it runs to the line's last one. A header that names
      // nothing still starts a section, so that its lines join no share before it.
      const std::size_t close = line.rfind(']');
      // "[a]b]" names "a]b"; "[docs" with no "]" starts an unnamed section.
      const bool named = close != 0 && close != std::string_view::npos;
      sections.push_back({named ? std::string(line.substr(1, close - 1)) : std::string(), {}});
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || sections.empty()) continue;
    const std::string_view key = Trimmed(line.substr(0, equals));
    // A line such as "= x" has no key and is dropped.
    if (key.empty()) continue;
    sections.back().values.emplace_back(LowerAscii(key),
                                        std::string(Trimmed(line.substr(equals + 1))));
  }
  return sections;
}

std::vector<LocalShare> SharesFromConfiguration(const std::vector<ShareSection>& sections) {
  std::vector<LocalShare> shares;
  for (const ShareSection& section : sections) {
    // Unnamed sections and [global], in any case, are no shares.
    if (section.name.empty() || LowerAscii(section.name) == "global") continue;
    // Only an explicit no hides a share; a missing "available" keeps it.
    if (IsNo(section.Find("available"))) continue;
    LocalShare share;
    share.name = section.name;
    if (const std::string* path = section.Find("path")) share.path = *path;
    if (const std::string* comment = section.Find("comment")) share.comment = *comment;
    share.kind = IsYes(section.Find("printable")) ? ShareKind::kPrinter : ShareKind::kFolder;
    // Browseable unless the section says no.
    share.browseable = !IsNo(section.Find("browseable"));
    // Samba's "max connections = 0", its default, is no limit.
    const std::optional<std::uint32_t> limit = Number(section.Find("max connections"));
    if (limit && *limit > 0) share.maxUses = limit;
    // Writable when "read only" is no or "writeable" is yes; with neither key the share is read
    // only.
    share.writable = IsNo(section.Find("read only")) || IsYes(section.Find("writeable"));
    share.guestsAllowed = IsYes(section.Find("guest ok"));
    shares.push_back(std::move(share));
  }
  return shares;
}

// Only a name is required here; a usershare without a path is kept, and UsershareFromFile drops
// it.
std::vector<LocalShare> SharesFromUsershares(const std::vector<ShareSection>& sections) {
  std::vector<LocalShare> shares;
  for (const ShareSection& section : sections) {
    if (section.name.empty()) continue;
    LocalShare share;
    share.name = section.name;
    share.usershare = true;
    if (const std::string* path = section.Find("path")) share.path = *path;
    if (const std::string* comment = section.Find("comment")) share.comment = *comment;
    if (const std::string* acl = section.Find("usershare_acl")) {
      // Entries "SID:R", "SID:F" or "SID:D"; full control anywhere makes it writable.
      share.writable = acl->find(":F") != std::string::npos || acl->find(":f") != std::string::npos;
    }
    share.guestsAllowed = IsYes(section.Find("guest_ok"));
    shares.push_back(std::move(share));
  }
  return shares;
}

// Returns none when the file's section has no path or no name can be found.
std::optional<LocalShare> UsershareFromFile(std::string_view fileName, std::string_view content) {
  // A header of our own: the file's lines become one section whatever its name holds.
  const std::vector<ShareSection> sections =
      ParseShareSections("[usershare]\n" + std::string(content));
  if (sections.empty()) return std::nullopt;
  std::vector<LocalShare> shares = SharesFromUsershares({sections.front()});
  if (shares.empty() || shares.front().path.empty()) return std::nullopt;
  LocalShare share = std::move(shares.front());
  const std::string* name = sections.front().Find("sharename");
  // The sharename key wins when non-empty; a file "docs" holding only "path=/srv/docs" becomes the
  // share docs.
  share.name = name != nullptr && !name->empty() ? *name : std::string(fileName);
  if (share.name.empty()) return std::nullopt;
  return share;
}

// Each entry of the "tcons" object counts one use of its service, lower-cased: two entries for
// "Docs" and one for "docs" give docs 3. Input that is not a JSON object, or longer than INT32_MAX
// bytes, gives no counts.
std::map<std::string, std::uint32_t> ParseConnectionCounts(std::string_view json) {
  std::map<std::string, std::uint32_t> counts;
  if (json.size() > static_cast<std::size_t>(INT32_MAX)) return counts;
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())));
  if (!document.isObject()) return counts;
  const QJsonObject connections = document.object().value(QStringLiteral("tcons")).toObject();
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    const QString service = it.value().toObject().value(QStringLiteral("service")).toString();
    if (service.isEmpty()) continue;
    std::uint32_t& count = counts[LowerAscii(service.toStdString())];
    // Saturates at UINT32_MAX instead of wrapping to 0.
    if (count < UINT32_MAX) ++count;
  }
  return counts;
}

// Configured shares keep their order and come first. A usershare whose name, ignoring ASCII case,
// is already taken is dropped, which includes a second usershare of the same name. Every share's
// count is set, 0 where smbstatus named none.
std::vector<LocalShare> MergeShares(std::vector<LocalShare> configured,
                                    const std::vector<LocalShare>& usershares,
                                    const std::map<std::string, std::uint32_t>& counts) {
  std::set<std::string> taken;
  for (const LocalShare& share : configured) taken.insert(LowerAscii(share.name));
  for (const LocalShare& share : usershares) {
    if (taken.insert(LowerAscii(share.name)).second) configured.push_back(share);
  }
  for (LocalShare& share : configured) {
    const auto count = counts.find(LowerAscii(share.name));
    share.currentUses = count == counts.end() ? 0 : count->second;
  }
  return configured;
}

}  // namespace kest
