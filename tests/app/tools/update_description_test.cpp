/*
 * Checks how an update description becomes sections and how a section name becomes an installed
 * file. Sections are kept in the order they appear, and lines before the first header are dropped.
 * Keys match regardless of case, with spaces around "=" trimmed, and missing keys take the
 * defaults. Names are checked against the rules for what may be installed.
 */
#include "app/tools/update_description.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

// "stray=1" comes before any header and starts no section. "[KEST.HTM]" folds into "[kest.htm]",
// so four headers give three sections.
TEST(UpdateDescription, SectionsInOrderWithDefaults) {
  const auto sections = ReadUpdateDescription(
      "; comment\r\n"
      "stray=1\r\n"
      "[kest.htm]\r\n"
      "DateTime = 2007-05-09 08:05:03\r\n"
      "checksum=0123456789abcdef0123456789abcdef\r\n"
      "[rulep.dat.htm]\n"
      "datetime=2007-5-9\n"
      "[KEST.HTM]\n"
      "checksum=ffffffffffffffffffffffffffffffff\n"
      "[end]\n");
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].name, "kest.htm");
  EXPECT_EQ(sections[0].datetime, "2007-05-09 08:05:03");
  // The repeated section adds nothing over the first value.
  EXPECT_EQ(sections[0].checksum, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(sections[1].name, "rulep.dat.htm");
  EXPECT_EQ(sections[1].datetime, "2007-5-9");
  EXPECT_EQ(sections[1].checksum, kDefaultChecksum);
  EXPECT_EQ(sections[2].name, "end");
  EXPECT_EQ(sections[2].datetime, kDefaultDatetime);
}

TEST(UpdateDescription, LocalNames) {
  // Trailing ".htm" or ".html" endings are stripped, more than once, as "kest.htm.htm" shows.
  // Other suffixes such as ".dat" stay.
  EXPECT_EQ(LocalFileName("rulep.dat.htm"), "rulep.dat");
  EXPECT_EQ(LocalFileName("kest.htm.htm"), "kest");
  EXPECT_EQ(LocalFileName("kest.html"), "kest");
  EXPECT_EQ(LocalFileName("kest"), "kest");
}

TEST(UpdateDescription, OnlyPlainNamesAreSafe) {
  struct Case {
    std::string name;
    bool safe;
  };
  // These names are refused: any with a separator or a leading dot, empty, control characters, or
  // the update folder's own names. The length limit sits at 255 bytes, so 255 passes and 256
  // fails.
  const Case cases[] = {
      {"kest", true},
      {"rulep.dat.htm", true},
      {"kest.exe.htm", true},
      {"澄岚.dat", true},
      {"../kest.ini", false},
      {"a/b", false},
      {"a\\b", false},
      {"/etc/passwd", false},
      {"..", false},
      {".", false},
      {".hidden", false},
      {"", false},
      {".htm", false},  // installs under an empty name
      {"update", false},
      {"update.htm", false},
      {std::string("a\nb"), false},
      {std::string("a\x7f"), false},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeSection(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace kest
