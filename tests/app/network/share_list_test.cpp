// This machine's share list: rows, the system share filter, and the reading of Samba's tools.
#include <gtest/gtest.h>

#include "app/network/share_list.h"

namespace kest {
namespace {

// Sets only the name and path, leaving the other fields at LocalShare's defaults. The row and
// filter cases rely on those defaults, such as no maxUses.
LocalShare Folder(std::string name, std::string path) {
  LocalShare share;
  share.name = std::move(name);
  share.path = std::move(path);
  return share;
}

// A row's columns are location, name, current uses, allowed uses and comment, all held as text.
TEST(ShareRows, HoldTheFiveColumns) {
  LocalShare limited = Folder("docs", "/srv/docs");
  limited.comment = "Documents";
  limited.currentUses = 3;
  limited.maxUses = 10;
  LocalShare open = Folder("music", "/srv/music");
  // With maxUses unset, the allowed column shows 最多. Current uses still shows as a number, "0".
  const struct {
    const char* why;
    LocalShare share;
    ShareRow row;
  } kCases[] = {
      {"a limit shows as a number", limited, {"/srv/docs", "docs", "3", "10", "Documents"}},
      {"no limit shows as 最多", open, {"/srv/music", "music", "0", "最多", ""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const ShareRow row = BuildShareRow(c.share);
    EXPECT_EQ(row.location, c.row.location);
    EXPECT_EQ(row.name, c.row.name);
    EXPECT_EQ(row.currentUses, c.row.currentUses);
    EXPECT_EQ(row.allowedUses, c.row.allowedUses);
    EXPECT_EQ(row.comment, c.row.comment);
  }
}

// Checks IsSystemShare case by case, then BuildShareRows on all of them. Asked for system shares,
// it keeps every share; otherwise it keeps only the non-system ones, in input order.
TEST(ShareRows, SystemSharesShowOnlyWhenAsked) {
  LocalShare printer = Folder("laser", "/var/spool/samba");
  printer.kind = ShareKind::kPrinter;
  LocalShare unlisted = Folder("quiet", "/srv/quiet");
  unlisted.browseable = false;
  // A share counts as system when its name ends in "$", it is a printer, or it is kept out of
  // browsing. An empty, relative or one-character path also makes it system. A "$" inside the name
  // does not count.
  const struct {
    const char* why;
    LocalShare share;
    bool system;
  } kCases[] = {
      {"a plain folder", Folder("docs", "/srv/docs"), false},
      {"a name ending in $", Folder("admin$", "/srv/admin"), true},
      {"a $ inside the name does not hide it", Folder("a$b", "/srv/ab"), false},
      {"a printer is no folder", printer, true},
      {"no path is no folder", Folder("homes", ""), true},
      {"a relative path is no folder", Folder("odd", "srv"), true},
      {"a one-character path is no folder", Folder("root", "/"), true},
      {"a share kept out of the browse list", unlisted, true},
  };
  std::vector<LocalShare> all;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsSystemShare(c.share), c.system);
    all.push_back(c.share);
  }
  // Of the eight cases only "docs" and "a$b" are not system, so the filtered list holds two rows
  // in that order.
  EXPECT_EQ(BuildShareRows(all, true).size(), all.size());
  const std::vector<ShareRow> shown = BuildShareRows(all, false);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].name, "docs");
  EXPECT_EQ(shown[1].name, "a$b");
}

// What `testparm -s` prints, tabs and all.
constexpr char kTestparm[] =
    "# Global parameters\n"
    "[global]\n"
    "\tusershare path = /var/lib/samba/usershares\n"
    "\tworkgroup = KESTNET\n"
    "\n\n"
    "[docs]\n"
    "\tcomment = Documents = papers\n"
    "\tmax connections = 5\n"
    "\tpath = /srv/docs\n"
    "\tread only = No\n"
    "\n\n"
    "[printers]\n"
    "\tbrowseable = No\n"
    "\tpath = /var/spool/samba\n"
    "\tprintable = Yes\n"
    "\n\n"
    "[gone]\n"
    "\tavailable = No\n"
    "\tpath = /srv/gone\n"
    "\n\n"
    "[a]b]\r\n"
    "\tpath = /srv/ab\r\n"
    "\tmax connections = 0\r\n"
    "\tguest ok = Yes\r\n";

// The sample mixes several awkward inputs: tab-indented keys, a value holding "=", and [global].
// It also has a printer section, a section with available = No, a name containing "]" and CRLF
// line ends.
TEST(ShareParsing, ReadsTheConfigurationsShares) {
  // Parsing yields five sections, which SharesFromConfiguration narrows to three shares.
  const std::vector<LocalShare> shares = SharesFromConfiguration(ParseShareSections(kTestparm));
  ASSERT_EQ(shares.size(), 3u);  // not [global], not the unavailable one
  EXPECT_EQ(shares[0].name, "docs");
  EXPECT_EQ(shares[0].comment, "Documents = papers");  // split at the first "=" only
  EXPECT_EQ(shares[0].maxUses, 5u);
  EXPECT_TRUE(shares[0].writable);
  // [printers] has printable = Yes and comes out as a printer share. It keeps browseable = No.
  EXPECT_EQ(shares[1].kind, ShareKind::kPrinter);
  EXPECT_FALSE(shares[1].browseable);
  // The name keeps its inner "]"; only the closing bracket of the header is dropped.
  EXPECT_EQ(shares[2].name, "a]b");
  EXPECT_EQ(shares[2].path, "/srv/ab");  // the carriage return is no part of it
  EXPECT_FALSE(shares[2].maxUses);       // 0 is Samba's "no limit"
  EXPECT_TRUE(shares[2].guestsAllowed);
  EXPECT_FALSE(shares[2].writable);  // read only is Samba's default
}

// In `net usershare info --long` output the keys have no spaces around "=". The comment, with its
// quotes and "$(x)", must come back verbatim.
TEST(ShareParsing, ReadsUsershares) {
  // What `net usershare info --long` prints.
  const char* const info =
      "[my share]\n"
      "path=/home/u/pics\n"
      "comment=a \"comment\"; $(x)\n"
      "usershare_acl=S-1-1-0:F,\n"
      "guest_ok=y\n"
      "\n"
      "[ro]\n"
      "path=/home/u/ro\n"
      "comment=\n"
      "usershare_acl=S-1-1-0:R,\n"
      "guest_ok=n\n";
  // An ACL ending in ":F" gives a writable share and ":R" a read-only one. guest_ok=y or n sets
  // guestsAllowed.
  const std::vector<LocalShare> shares = SharesFromUsershares(ParseShareSections(info));
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0].name, "my share");
  EXPECT_EQ(shares[0].comment, "a \"comment\"; $(x)");
  EXPECT_TRUE(shares[0].usershare);
  EXPECT_TRUE(shares[0].writable);
  EXPECT_TRUE(shares[0].guestsAllowed);
  // Usershares carry no connection limit, so maxUses stays unset.
  EXPECT_FALSE(shares[0].maxUses);
  EXPECT_FALSE(shares[1].writable);
  EXPECT_FALSE(shares[1].guestsAllowed);
}

// UsershareFromFile reads one file of the usershare folder. The file name is the share's name
// unless a sharename line gives it with its case. No path, a section header or empty content all
// yield no share.
TEST(ShareParsing, ReadsAUsershareFile) {
  const struct {
    const char* why;
    std::string fileName, content;
    std::optional<std::string> name;
  } kCases[] = {
      {"the share's name keeps its case", "my share",
       "#VERSION 2\npath=/home/u/a\ncomment=c\nusershare_acl=S-1-1-0:R\nguest_ok=n\n"
       "sharename=My Share\n",
       "My Share"},
      {"an old file is named after itself", "pics", "#VERSION 1\npath=/home/u/pics\n", "pics"},
      {"no path is no share", "empty", "#VERSION 2\ncomment=c\n", std::nullopt},
      {"a section line in the file ends the share", "x", "[y]\npath=/a\n", std::nullopt},
      {"an empty file", "x", "", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const std::optional<LocalShare> share = UsershareFromFile(c.fileName, c.content);
    ASSERT_EQ(share.has_value(), c.name.has_value());
    if (!share) continue;
    EXPECT_EQ(share->name, *c.name);
    EXPECT_TRUE(share->usershare);
  }
}

// The input holds a key before any header, an empty header "[]", a lone "[", a comment, a line
// without "=", and a key with an empty name.
TEST(ShareParsing, SkipsWhatIsNoSection) {
  const auto sections =
      ParseShareSections("key=before any section\n[]\npath=/a\n[\n; note\nx\n[s]\n=v\n");
  // Three sections result: the unnamed one with the key before any header, the one from "[]"
  // holding path=/a, and [s]. The lone "[" opens none, and the lines without a usable key add no
  // value.
  ASSERT_EQ(sections.size(), 3u);
  // Headers that name nothing keep their lines from joining a share; they make no share.
  EXPECT_EQ(sections[0].name, "");
  EXPECT_EQ(sections[0].values.size(), 1u);
  EXPECT_EQ(sections[2].name, "s");
  EXPECT_TRUE(sections[2].values.empty());
  // Only [s] has a name, so both readers make exactly one share from it, even though it has no
  // path.
  EXPECT_TRUE(SharesFromConfiguration(sections).size() == 1u);
  EXPECT_TRUE(SharesFromUsershares(sections).size() == 1u);
}

// The JSON status report's "tcons" entries are counted by their "service", with names differing
// only in case counted under one key. Another shape, an entry without a service, or text that is
// not JSON give an empty map rather than an error.
TEST(ConnectionCounts, CountConnectionsPerShare) {
  const struct {
    const char* why;
    const char* json;
    std::map<std::string, std::uint32_t> counts;
  } kCases[] = {
      {"connections by share, names compared without case",
       R"({"tcons": {"1": {"service": "docs"}, "2": {"service": "DOCS"},
           "3": {"service": "music"}}})",
       {{"docs", 2}, {"music", 1}}},
      {"no connections", R"({"timestamp": "x", "tcons": {}})", {}},
      {"a report of another shape", R"({"tcons": [1, 2]})", {}},
      {"an entry without a service", R"({"tcons": {"1": {"machine": "pc"}}})", {}},
      {"no JSON at all", "Service pid Machine\n-----\ndocs 1 pc", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ParseConnectionCounts(c.json), c.counts);
  }
}

// A usershare whose name matches a configuration share without regard to case is dropped, and the
// configuration entry is kept. Counts apply by name the same way, so "Docs" takes the 4 listed
// under "docs". Configuration shares come before usershares.
TEST(MergeShares, TheConfigurationWinsAndCountsApply) {
  std::vector<LocalShare> configured = {Folder("Docs", "/srv/docs")};
  LocalShare clash = Folder("docs", "/home/u/docs");
  clash.usershare = true;
  LocalShare mine = Folder("mine", "/home/u/mine");
  mine.usershare = true;
  const auto merged = MergeShares(configured, {clash, mine}, {{"docs", 4}, {"mine", 1}});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].path, "/srv/docs");
  EXPECT_EQ(merged[0].currentUses, 4u);
  EXPECT_EQ(merged[1].name, "mine");
  EXPECT_EQ(merged[1].currentUses, 1u);
}

}  // namespace
}  // namespace kest
