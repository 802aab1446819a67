/*
 * Tests the autostart helpers against a scratch folder. SetAutostart writes or removes a
 * kest.desktop entry in the given folder, and IsAutostartEnabled reports whether that entry
 * exists. AutostartEntryText builds the entry with the program path quoted and escaped for Exec.
 * AutostartFolder picks the folder from XDG_CONFIG_HOME or from HOME. Entries are read back
 * through GetFileDescription to show that each awkward path still names exactly one program.
 */
#include "app/link/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/link/file_version.h"
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.Path();
    // The folder is not created here, so the first SetAutostart has to create it and its parent.
    folder_ = (root_ / "config" / "autostart").string();
  }
  std::string Entry() const {
    std::ifstream file(folder_ + "/kest.desktop");
    // Reads the whole entry file, or an empty string when there is none.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  testing::TempFolder scratch_;
  fs::path root_;
  std::string folder_;
};

TEST_F(AutostartTest, TheEntryExistsWhileOn) {
  EXPECT_FALSE(IsAutostartEnabled(folder_));
  ASSERT_TRUE(SetAutostart(folder_, true, "/opt/kest/kest"));  // makes the folder too
  EXPECT_TRUE(IsAutostartEnabled(folder_));
  EXPECT_EQ(Entry(),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=澄岚防火墙\n"
            "Exec=\"/opt/kest/kest\"\n");
  // Turning it on again rewrites Exec with the new path instead of keeping the old one.
  ASSERT_TRUE(SetAutostart(folder_, true, "/usr/bin/kest"));  // on again: the current path
  EXPECT_NE(Entry().find("Exec=\"/usr/bin/kest\"\n"), std::string::npos);
  // Turning it off removes the entry; the program path is not needed for that.
  ASSERT_TRUE(SetAutostart(folder_, false, ""));
  EXPECT_FALSE(IsAutostartEnabled(folder_));
  EXPECT_TRUE(SetAutostart(folder_, false, ""));  // off twice is still off
}

TEST_F(AutostartTest, ExecQuotingByHand) {
  // Exec rules: quotes, backquote, dollar and backslash escaped inside the quotes, percent
  // doubled; then the value rules double every backslash once more.
  EXPECT_NE(AutostartEntryText(R"(/opt/my kest/it's "x"\$`100%)")
                .find(R"(Exec="/opt/my kest/it's \\"x\\"\\\\\\$\\`100%%")"
                      "\n"),
            std::string::npos);
  // Newline and tab get the value escapes \n and \t, not a doubled backslash.
  EXPECT_NE(AutostartEntryText("/a\nb\tc").find("Exec=\"/a\\nb\\tc\"\n"), std::string::npos);
}

TEST_F(AutostartTest, AnAwkwardPathStaysOneArgument) {
  // The entry is read back the way a desktop reads it: its Exec must start exactly this file.
  const char* kNames[] = {"plain",      "with blanks", "quote\"s",  "back\\slash", "dollar$HOME",
                          "back`tick`", "100%",        "new\nline", "tab\tbed",    "it's"};
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const fs::path program = root_ / "programs" / name;
    fs::create_directories(program.parent_path());
    // Any file will do, as long as the path exists for GetFileDescription to match.
    std::ofstream(program) << "#!/bin/sh\n";
    ASSERT_TRUE(SetAutostart(folder_, true, program.string()));
    EXPECT_EQ(GetFileDescription(program.string(), {folder_}), "澄岚防火墙");
    // plain is a prefix of plainer, so this checks that Exec is matched as one whole argument, not
    // by its leading characters.
    EXPECT_EQ(GetFileDescription((root_ / "programs" / "plainer").string(), {folder_}), "");
  }
}

TEST_F(AutostartTest, Failures) {
  EXPECT_FALSE(SetAutostart(folder_, true, ""));  // nothing to start
  std::ofstream(root_ / "a file") << "in the way";
  // The parent path is a regular file, so the folder cannot be made.
  EXPECT_FALSE(SetAutostart((root_ / "a file" / "autostart").string(), true, "/usr/bin/kest"));
  EXPECT_FALSE(SetAutostart("", true, "/usr/bin/kest"));
  EXPECT_FALSE(IsAutostartEnabled(""));
}

TEST(AutostartFolder, FollowsTheConfigVariable) {
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  // A later setenv may invalidate the pointers that getenv returned, so the old values are copied
  // before either variable is changed.
  const std::optional<std::string> savedConfig =
      oldConfig ? std::optional<std::string>(oldConfig) : std::nullopt;
  const std::optional<std::string> savedHome =
      oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/config", 1);
  EXPECT_EQ(AutostartFolder(), "/config/autostart");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: not used
  EXPECT_EQ(AutostartFolder(), "/home/someone/.config/autostart");
  // Puts back each variable as it was, unsetting those that were absent, so later tests see the
  // original environment.
  savedConfig ? ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1)
              : ::unsetenv("XDG_CONFIG_HOME");
  savedHome ? ::setenv("HOME", savedHome->c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace kest
