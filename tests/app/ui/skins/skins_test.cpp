/*
 * Checks the skin functions against a scratch program folder; the fixture creates its skins
 * subfolder first. SkinNames lists only regular .skn files, sorted by name. LoadSkin returns a
 * skin's text only for a plain file name that leads to a regular UTF-8 file no longer than
 * kMaxSkinBytes. Write puts bytes at a path relative to the program folder, in binary mode so they
 * land unchanged.
 */
#include "app/ui/skins/skins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace kest {
namespace {

class SkinsTest : public ::testing::Test {
 protected:
  SkinsTest() { std::filesystem::create_directory(program / "skins"); }
  void Write(const std::string& relative, const std::string& bytes) {
    std::ofstream(program / relative, std::ios::binary) << bytes;
  }
  testing::TempFolder program;
};

TEST_F(SkinsTest, ListsSkinFilesSortedByName) {
  Write("skins/Green.skn", "QWidget {}");
  Write("skins/Dark.skn", "QWidget {}");
  Write("skins/Amber.skn", "QWidget {}");
  Write("skins/notes.txt", "not a skin");
  // A folder named like a skin is left out of the list.
  std::filesystem::create_directory(program / "skins/Folder.skn");
  EXPECT_EQ(SkinNames(program.Folder()), QStringList({"Amber.skn", "Dark.skn", "Green.skn"}));
}

TEST(SkinNamesTest, NoSkinFolderNoSkins) {
  testing::TempFolder program;
  EXPECT_TRUE(SkinNames(program.Folder()).isEmpty());
}

TEST_F(SkinsTest, LoadsTheStyleSheet) {
  Write("skins/Dark.skn", "QWidget { color: #ffffff; } /* 深色 */");
  EXPECT_EQ(LoadSkin(program.Folder(), "Dark.skn"),
            QString::fromUtf8("QWidget { color: #ffffff; } /* 深色 */"));
  // A file of exactly kMaxSkinBytes still loads; Big.skn below, one byte longer, is refused.
  Write("skins/Largest.skn", std::string(kMaxSkinBytes, ' '));
  ASSERT_TRUE(LoadSkin(program.Folder(), "Largest.skn").has_value());
}

TEST_F(SkinsTest, RefusesWhatIsNoSkin) {
  // Files a bad caption would reach if it were followed.
  Write("kest.ini", "[fw]");
  std::filesystem::create_directory(program / "skins/sub");
  Write("skins/sub/Inner.skn", "QWidget {}");
  Write("skins/a..skn", "QWidget {}");
  std::filesystem::create_directory(program / "skins/Folder.skn");
  ASSERT_EQ(::mkfifo(program.File("skins/Pipe.skn").c_str(), 0600), 0);
  Write("skins/Big.skn", std::string(kMaxSkinBytes + 1, ' '));
  // The lone byte \xe9 has no continuation byte after it, so the text is not valid UTF-8.
  Write("skins/Latin1.skn", "QWidget { font-family: \"Caf\xe9\"; }");

  const struct {
    const char* caption;
    const char* why;
  } cases[] = {
      {"", "no caption"},
      {"../kest.ini", "leaves the skins folder"},
      {"sub/Inner.skn", "a path, not a file name"},
      {"a..skn", "holds \"..\""},
      {"Missing.skn", "no such file"},
      {"Folder.skn", "a folder"},
      {"Pipe.skn", "not a regular file: reading it would block"},
      {"Big.skn", "larger than the cap"},
      {"Latin1.skn", "not UTF-8"},
  };
  // Each failure prints why that caption must be refused.
  for (const auto& c : cases)
    EXPECT_FALSE(LoadSkin(program.Folder(), QString::fromUtf8(c.caption)).has_value()) << c.why;
}

}  // namespace
}  // namespace kest
