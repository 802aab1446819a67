// The neighbourhood tree's node texts, pictures and what a double click opens.
#include <gtest/gtest.h>

#include <string>

#include "app/network/net_tree.h"

namespace kest {
namespace {

// Builds long names; with "网" each piece is one character but three bytes.
std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The rule strips leading backslashes, cuts to 200 characters, keeps only what follows the first
// remaining backslash at share depth, and replaces bytes with U+FFFD. Worked example: "\\\\" + 198
// p's + "\\docs" is stripped to 203 characters and cut to 198 p's + "\\d", so the share part is
// just "d". Control characters and invalid UTF-8 are replaced byte by byte, so three surrogate
// bytes give three replacement characters.
TEST(NetNodeText, FollowsTheTextRule) {
  const struct {
    const char* why;
    std::string remoteName;
    int depth;
    std::string text;
  } kCases[] = {
      {"a computer loses its leading backslashes", "\\\\PC1", kNetComputerDepth, "PC1"},
      {"a share shows only the part after the computer", "\\\\PC1\\docs", kNetShareDepth, "docs"},
      {"only the first backslash after the computer ends the cut", "\\\\PC1\\a\\b", kNetShareDepth,
       "a\\b"},
      {"a computer depth keeps a backslash that remains", "\\\\PC1\\docs", kNetComputerDepth,
       "PC1\\docs"},
      {"a workgroup is its plain name", "KESTNET", kNetGroupDepth, "KESTNET"},
      {"no remote name gives an empty text", "", kNetShareDepth, ""},
      {"a lone backslash leaves nothing", "\\", kNetComputerDepth, ""},
      {"a name without backslashes stays at the share depth", "docs", kNetShareDepth, "docs"},
      {"Chinese names count characters, not bytes", "\\\\" + Repeat("网", 250), kNetComputerDepth,
       Repeat("网", 200)},
      {"the cut comes before the share's part is taken", "\\\\" + Repeat("p", 198) + "\\docs",
       kNetShareDepth, "d"},
      {"a long workgroup name is cut as well", Repeat("w", 300), kNetGroupDepth, Repeat("w", 200)},
      {"control characters are replaced",
       "\\\\PC\x01\x7f"
       "1",
       kNetComputerDepth,
       "PC\xEF\xBF\xBD\xEF\xBF\xBD"
       "1"},
      {"invalid UTF-8 is replaced byte by byte", "\\\\P\xC3(\xFF", kNetComputerDepth,
       "P\xEF\xBF\xBD(\xEF\xBF\xBD"},
      {"a sequence cut off at the end is replaced", "\\\\PC\xE2\x82", kNetComputerDepth,
       "PC\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong forms are refused", "\\\\\xC0\xAF", kNetComputerDepth, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogates are refused", "\\\\\xED\xA0\x80", kNetComputerDepth,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"four-byte characters stay whole", "\\\\\xF0\x9F\x96\xA5", kNetComputerDepth,
       "\xF0\x9F\x96\xA5"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(NetNodeText(c.remoteName, c.depth), c.text);
  }
}

TEST(NetNodeText, RemoteNamesTakeTheUncForm) {
  // The remote names take the backslash form, and NetNodeText turns a share's remote name back
  // into the share name alone.
  EXPECT_EQ(ComputerRemoteName("PC1"), "\\\\PC1");
  EXPECT_EQ(ShareRemoteName("PC1", "docs"), "\\\\PC1\\docs");
  EXPECT_EQ(NetNodeText(ShareRemoteName("PC1", "docs"), kNetShareDepth), "docs");
}

TEST(NetImageIndex, IsTheDepth) {
  // Every depth from the root to a share uses the picture with the same index.
  for (int depth = kNetRootDepth; depth <= kNetShareDepth; ++depth) {
    EXPECT_EQ(NetImageIndex(depth), depth);
  }
}

TEST(NetOpenAddress, OpensComputersAndSharesOnly) {
  const struct {
    const char* why;
    int depth;
    std::string computer, share, address;
  } kCases[] = {
      {"a computer", kNetComputerDepth, "PC1", "", "smb://PC1"},
      {"a share", kNetShareDepth, "PC1", "docs", "smb://PC1/docs"},
      {"a workgroup opens nothing", kNetGroupDepth, "", "KESTNET", ""},
      {"a provider opens nothing", kNetProviderDepth, "", "SMB Network", ""},
      {"the root opens nothing", kNetRootDepth, "", "", ""},
      {"a share without a computer opens nothing", kNetShareDepth, "", "docs", ""},
      {"a slash in a share name stays in the share", kNetShareDepth, "PC1", "a/b",
       "smb://PC1/a%2Fb"},
      {"query and fragment marks are no URL parts", kNetShareDepth, "PC?1", "d#s",
       "smb://PC%3F1/d%23s"},
      {"blanks and non-ASCII bytes are encoded", kNetShareDepth, "PC 1", "文",
       "smb://PC%201/%E6%96%87"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(NetOpenAddress(c.depth, c.computer, c.share), c.address);
  }
}

}  // namespace
}  // namespace kest
