/*
 * Drives RuleFilesSession::SaveIfDue with times that the test supplies, against a folder that is
 * missing, then created, then removed. SaveIfDue returns the paths whose save failed, but only for
 * the first failure in a run of failures.
 */
#include "app/ui/controllers/rule_files_session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/link/rule_files.h"
#include "tests/support/temp_folder.h"

namespace kest::testing {
namespace {

using namespace std::chrono_literals;

// A save that cannot be written is told once, and again only after one that worked.
TEST(RuleFilesSession, AFileThatCannotBeWrittenIsToldOncePerFailure) {
  TempFolder scratch;
  const std::string folder = (scratch.Path() / "gone").string() + "/";  // not there yet
  AppRuleList appRules;
  PacketRuleList packetRules;
  DriverLink link;
  RuleFilesSession session(folder, appRules, packetRules, link);
  const auto start = RuleSaveSchedule::Clock::now();

  AppRuleItem rule;
  rule.path = "/usr/bin/curl";
  appRules.Append(rule);
  EXPECT_TRUE(session.SaveIfDue(start).empty()) << "the change waits first";
  // Three seconds later the save is due and fails because the folder is missing, so the app rule
  // file's path is returned.
  EXPECT_EQ(session.SaveIfDue(start + 3s), std::vector<std::string>{AppRuleFilePath(folder)});
  EXPECT_TRUE(session.SaveIfDue(start + 6s).empty()) << "still failing: told already";

  std::filesystem::create_directory(scratch.Path() / "gone");
  // Once the folder exists, the retry writes the file and reports nothing.
  EXPECT_TRUE(session.SaveIfDue(start + 9s).empty());
  EXPECT_TRUE(std::filesystem::exists(AppRuleFilePath(folder)));

  std::filesystem::remove_all(scratch.Path() / "gone");
  appRules.Append(rule);
  // This call after the new change only starts the wait; the failure shows at 13s as a fresh one.
  session.SaveIfDue(start + 10s);
  EXPECT_EQ(session.SaveIfDue(start + 13s), std::vector<std::string>{AppRuleFilePath(folder)})
      << "a new failure after a save that worked";
}

}  // namespace
}  // namespace kest::testing
