/*
 * Tests the one-line system description built from the kernel release and os-release, the memory
 * figure, and reading both from files under a chosen root. FormatSystemDescription keeps
 * major.minor as the version, the patch number as the build and PRETTY_NAME as the trailing text.
 * It drops whatever it cannot parse, down to "Linux 0.0". OsReleasePrettyName applies shell-like
 * quoting and strips control characters, FormatMemoryKb groups digits by thousands, and
 * ParseMemTotalKb finds the MemTotal line. ReadSystemFacts combines these from proc and etc files,
 * falls back to usr/lib/os-release and ignores oversized files.
 */
#include "app/link/system_description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace kest {
namespace {

// A realistic os-release reused by several cases; only its PRETTY_NAME line reaches the
// descriptions.
constexpr char kDebianOsRelease[] =
    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
    "NAME=\"Debian GNU/Linux\"\n"
    "VERSION_ID=\"12\"\n"
    "ID=debian\n";

// One row: the reason shown on failure, the kernel release string, the os-release text and the
// line expected.
struct DescriptionCase {
  const char* why;
  const char* release;
  const char* osRelease;
  const char* expected;
};

// Worked example: "6.1.0-18-amd64" gives major 6, minor 1 and patch 0 before the dash, hence
// "Linux 6.1 (Build 0: ...)". A release with no patch gives the short form, and one that cannot be
// parsed gives "Linux 0.0".
TEST(SystemDescriptionTest, LineFormats) {
  const DescriptionCase cases[] = {
      {"distribution kernel: patch is the build, pretty name the service-pack text",
       "6.1.0-18-amd64", kDebianOsRelease, "Linux 6.1 (Build 0: Debian GNU/Linux 12 (bookworm))"},
      {"a four-part release keeps the third number as the build",
       "5.15.153.1-microsoft-standard-WSL2", "PRETTY_NAME=Ubuntu\n",
       "Linux 5.15 (Build 153: Ubuntu)"},
      {"no os-release: the form without the text", "6.8.12", "", "Linux 6.8 (Build 12)"},
      {"an empty pretty name counts as none", "6.8.12", "PRETTY_NAME=\"\"\n",
       "Linux 6.8 (Build 12)"},
      {"no patch number: the short form", "6.9-rc1", kDebianOsRelease, "Linux 6.9"},
      {"a trailing newline as /proc gives it", "6.1.0\n", "", "Linux 6.1 (Build 0)"},
      {"an unreadable release", "garbage", kDebianOsRelease, "Linux 0.0"},
      {"no minor number", "6", "", "Linux 0.0"},
      {"a sign is not a number", "-6.1.0", "", "Linux 0.0"},
      {"an empty release", "", "", "Linux 0.0"},
      {"a patch too large for the build field is left out", "6.1.99999999999", "", "Linux 6.1"},
  };
  // Streaming c.why names the failing row, since the rows are not otherwise told apart in the
  // output.
  for (const auto& c : cases)
    EXPECT_EQ(FormatSystemDescription(c.release, c.osRelease), c.expected) << c.why;
}

// Double quotes allow backslash escapes, single quotes keep backslashes literally, and unquoted
// values lose trailing blanks and CR. Tab, ESC and DEL are removed, so "\x1b[31m" leaves only
// "[31m".
TEST(SystemDescriptionTest, PrettyNameQuotingAndControlCharacters) {
  const struct {
    const char* why;
    const char* text;
    const char* expected;
  } cases[] = {
      {"double quotes", "PRETTY_NAME=\"Fedora Linux 40\"\n", "Fedora Linux 40"},
      {"single quotes keep backslashes", "PRETTY_NAME='A\\B'\n", "A\\B"},
      {"escapes inside double quotes", "PRETTY_NAME=\"say \\\"hi\\\" \\\\ \\$x\"\n",
       "say \"hi\" \\ $x"},
      {"unquoted, trailing blanks dropped", "PRETTY_NAME=Arch Linux  \r\n", "Arch Linux"},
      {"the last assignment wins", "PRETTY_NAME=old\nPRETTY_NAME=new\n", "new"},
      {"a commented line is not an assignment", "#PRETTY_NAME=no\nNAME=x\n", ""},
      {"a similar key is not the one", "MY_PRETTY_NAME=no\n", ""},
      {"no final newline", "ID=x\nPRETTY_NAME=last", "last"},
      {"control characters cannot break the line", "PRETTY_NAME=\"a\tb\x1b[31mc\x7f\"\n",
       "ab[31mc"},
      {"an unterminated quote keeps what there is", "PRETTY_NAME=\"open\n", "open"},
  };
  // An empty result stands for no usable PRETTY_NAME assignment.
  for (const auto& c : cases) EXPECT_EQ(OsReleasePrettyName(c.text), c.expected) << c.why;
}

// Commas go every three digits from the right; the largest 64-bit value must format without
// overflowing.
TEST(SystemDescriptionTest, MemoryFormatting) {
  const struct {
    std::uint64_t kb;
    const char* expected;
  } cases[] = {
      {16384256, "16,384,256 KB"},
      {999, "999 KB"},
      {1000, "1,000 KB"},
      {1, "1 KB"},
      {0, "0 KB"},  // never an empty figure
      {123456, "123,456 KB"},
      {18446744073709551615ull, "18,446,744,073,709,551,615 KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMemoryKb(c.kb), c.expected) << c.kb;
}

TEST(SystemDescriptionTest, MemTotalFromMeminfo) {
  // The key can sit on any line, and spaces or a tab may separate it from the number.
  EXPECT_EQ(ParseMemTotalKb("MemTotal:       16384256 kB\nMemFree:  1 kB\n"), 16384256u);
  EXPECT_EQ(ParseMemTotalKb("MemFree:  1 kB\nMemTotal:\t2048 kB\n"), 2048u);
  EXPECT_EQ(ParseMemTotalKb("MemFree:  1 kB\n"), std::nullopt);
  // Text instead of a number, a value too large for 64 bits, a key with a prefix and empty input
  // all give no value rather than a partial one.
  EXPECT_EQ(ParseMemTotalKb("MemTotal: lots\n"), std::nullopt);
  EXPECT_EQ(ParseMemTotalKb("MemTotal: 99999999999999999999999 kB\n"), std::nullopt);
  EXPECT_EQ(ParseMemTotalKb("XMemTotal: 5 kB\n"), std::nullopt);
  EXPECT_EQ(ParseMemTotalKb(""), std::nullopt);
}

// Writes files beneath a temporary root so ReadSystemFacts can read them there instead of under /.
class SystemFilesTest : public ::testing::Test {
 protected:
  void Write(const std::string& relative, const std::string& text) {
    const auto path = root.Path() / relative;
    // The parent folders, such as proc/sys/kernel, must exist before the file can be written.
    std::filesystem::create_directories(path.parent_path());
    // Binary mode writes the text byte for byte.
    std::ofstream(path, std::ios::binary) << text;
  }
  testing::TempFolder root;
};

TEST_F(SystemFilesTest, ReadsTheFilesUnderTheRoot) {
  Write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
  Write("etc/os-release", kDebianOsRelease);
  Write("proc/meminfo", "MemTotal:       16384256 kB\n");
  // ReadSystemFacts reads proc/sys/kernel/osrelease, etc/os-release and proc/meminfo below the
  // given root.
  const SystemFacts facts = ReadSystemFacts(root.Path());
  EXPECT_EQ(facts.description, "Linux 6.1 (Build 0: Debian GNU/Linux 12 (bookworm))");
  EXPECT_EQ(facts.memoryKb, 16384256u);
}

// With no etc/os-release written, the pretty name can come only from usr/lib/os-release.
TEST_F(SystemFilesTest, FallsBackToUsrLibOsRelease) {
  Write("proc/sys/kernel/osrelease", "6.1.0\n");
  Write("usr/lib/os-release", "PRETTY_NAME=\"Vendor OS\"\n");
  EXPECT_EQ(ReadSystemFacts(root.Path()).description, "Linux 6.1 (Build 0: Vendor OS)");
}

TEST_F(SystemFilesTest, MissingOrOversizedFilesGiveTheBareForms) {
  Write("proc/sys/kernel/osrelease", "6.1.0\n");
  // Larger than any real os-release: not read at all.
  Write("etc/os-release", "PRETTY_NAME=Huge\n" + std::string(70 * 1024, '#'));
  const SystemFacts facts = ReadSystemFacts(root.Path());
  // The oversized os-release is ignored as a whole, so its first line's name is never used and the
  // description keeps only the build.
  EXPECT_EQ(facts.description, "Linux 6.1 (Build 0)");
  EXPECT_EQ(facts.memoryKb, std::nullopt);  // no meminfo, and no sysinfo under a fake root
}

// Runs against the real machine, so it checks only the shape: a "Linux " prefix, a parsed version
// and a nonzero memory figure.
TEST(SystemFactsTest, TheRunningSystemGivesAReadableLine) {
  const SystemFacts facts = ReadSystemFacts();
  EXPECT_TRUE(facts.description.starts_with("Linux ")) << facts.description;
  EXPECT_NE(facts.description, "Linux 0.0");
  ASSERT_TRUE(facts.memoryKb.has_value());
  EXPECT_GT(*facts.memoryKb, 0u);
}

}  // namespace
}  // namespace kest
