/*
 * Tests LinkSession against a Daemon: the daemon's real DriverCore sits behind a ControlTestServer
 * socket and can be destroyed and rebuilt at the same path. The fixture connects a DriverLink to
 * it, holds one application rule, and reports filter mode 2 through a lambda. Tick returns true
 * only on the tick that reopens a closed link. Reopening uploads the rules and the mode again, and
 * tries come every kReconnectTicks ticks. End switches filtering off, lets fetched questions go,
 * closes the link, saves both rule files and empties the lists.
 */
#include "app/ui/controllers/link_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "app/link/rule_files.h"
#include "driver/logic/clock.h"
#include "tests/support/control_test_server.h"
#include "tests/support/temp_folder.h"

namespace kest::testing {
namespace {

AppRuleItem RuleFor(const char* path) {
  AppRuleItem item;
  item.path = path;
  item.rule.ruleId = 5;
  return item;
}

// The daemon's own logic behind a real socket, as a daemon that can go away and start anew.
struct Daemon {
  // Members are built in declaration order (clock, transport, core, server), so core already
  // exists when the server is handed its dispatcher.
  explicit Daemon(std::string path) : server(DispatchTo(core), std::move(path)) {}
  pylo::SteppingClock clock;
  FakeTransport transport;
  pylo::DriverCore core{clock, transport};
  ControlTestServer server;
};

class LinkSessionTest : public ::testing::Test {
 protected:
  LinkSessionTest() {
    appRules.Append(RuleFor("/usr/bin/curl"));
    // The same folder + "control" path is given to LinkSession below, so the session reconnects to
    // wherever a rebuilt Daemon listens.
    daemon = std::make_unique<Daemon>(folder.Folder() + "control");
    EXPECT_TRUE(link.Connect(daemon->server.SocketPath()));
  }

  TempFolder folder;
  std::unique_ptr<Daemon> daemon;
  DriverLink link;
  AppRuleList appRules;
  PacketRuleList packetRules;
  // ruleFiles and session are declared after link and the lists they refer to, so they are built
  // after them and destroyed before them.
  RuleFilesSession ruleFiles{folder.Folder(), appRules, packetRules, link};
  std::uint32_t mode = 2;
  // The mode callback reads the fixture's mode, 2, which is what a restarted daemon must get back.
  LinkSession session{{link, folder.Folder() + "control", appRules, packetRules, ruleFiles,
                       [this] { return mode; }}};
};

TEST_F(LinkSessionTest, AnOpenLinkIsLeftAlone) {
  // With the link open, Tick has nothing to do and reports false each time.
  for (int tick = 0; tick < 10; ++tick) EXPECT_FALSE(session.Tick());
  EXPECT_FALSE(daemon->core.appRules.Acquire()) << "nothing uploaded again";
}

TEST_F(LinkSessionTest, ADaemonThatStartsAgainGetsTheRulesAndTheLevelsModeBack) {
  const std::string path = daemon->server.SocketPath();
  daemon.reset();
  link.SetFilterMode(1);  // the failed call finds the link gone
  ASSERT_FALSE(link.IsOpen());
  daemon = std::make_unique<Daemon>(path);  // it holds no rules and filters nothing

  // With kReconnectTicks = N, ticks 1 to N-1 return false and the Nth tick reconnects and returns
  // true. For example, with N = 5, ticks 1 to 4 fail and tick 5 succeeds.
  for (int tick = 1; tick < LinkSession::kReconnectTicks; ++tick)
    EXPECT_FALSE(session.Tick()) << "tick " << tick << ": not yet tried";
  EXPECT_TRUE(session.Tick());
  EXPECT_TRUE(link.IsOpen());
  const auto rules = daemon->core.appRules.Acquire();
  ASSERT_TRUE(rules);
  ASSERT_EQ(rules->Rules().size(), 1u);
  EXPECT_EQ(rules->PathOf(0), "/usr/bin/curl");
  EXPECT_TRUE(daemon->core.mode.BlockAll()) << "the level's mode 2";
  EXPECT_FALSE(session.Tick()) << "open again: nothing more to do";
}

TEST_F(LinkSessionTest, TriesEveryFewTicksWhileNobodyListens) {
  const std::string path = daemon->server.SocketPath();
  daemon.reset();
  link.SetFilterMode(1);
  // Every tick in four whole periods returns false while nobody listens, because each try fails.
  for (int tick = 0; tick < 4 * LinkSession::kReconnectTicks; ++tick) EXPECT_FALSE(session.Tick());
  daemon = std::make_unique<Daemon>(path);
  int ticks = 0;
  while (!session.Tick() && ticks < LinkSession::kReconnectTicks) ++ticks;
  EXPECT_EQ(ticks, LinkSession::kReconnectTicks - 1) << "the next try finds it";
}

TEST_F(LinkSessionTest, TheEndSwitchesFilteringOffLetsQuestionsGoAndSavesBothFiles) {
  link.SetFilterMode(1);
  bool resumed = false, allowed = false;
  // Records whether and how the daemon resumed the question, into the test's own locals.
  struct Parked final : pylo::ParkedRequest {
    Parked(bool& resumed, bool& allowed) : resumed_(resumed), allowed_(allowed) {}
    void Resume(bool allow) override {
      resumed_ = true;
      allowed_ = allow;
    }
    bool& resumed_;
    bool& allowed_;
  };
  auto question = daemon->core.events.NewEvent();
  question->record.kind = pylo::kEventQuestion;
  question->parked = std::make_unique<Parked>(resumed, allowed);
  ASSERT_TRUE(daemon->core.events.QueueEvent(question));
  std::vector<std::byte> fetched(DriverLink::kEventBufferSize);
  // One event fetched means the app now holds the question without having answered it.
  ASSERT_EQ(link.FetchEvents(fetched), std::optional<std::size_t>(1));  // fetched, not answered

  session.End();
  EXPECT_EQ(daemon->core.mode.FilterMode(), 0u);
  EXPECT_TRUE(resumed && allowed) << "a fetched question is let go";
  EXPECT_FALSE(link.IsOpen());
  EXPECT_TRUE(std::filesystem::exists(AppRuleFilePath(folder.Folder())));
  EXPECT_TRUE(std::filesystem::exists(PacketRuleFilePath(folder.Folder())));
  // The lists are empty after End, yet reloading the saved file still yields the one rule.
  EXPECT_EQ(appRules.Size(), 0u) << "the lists are let go after the save";
  AppRuleList saved;
  ASSERT_TRUE(LoadAppRuleFile(AppRuleFilePath(folder.Folder()), saved));
  ASSERT_EQ(saved.Size(), 1u);

  // Calling End again leaves the saved file in place and does not fail.
  session.End();  // a second end changes nothing
  EXPECT_TRUE(std::filesystem::exists(AppRuleFilePath(folder.Folder())));
}

}  // namespace
}  // namespace kest::testing
