/*
 * Tests the debounced saving of a rule list: RuleSaveSchedule reads a generation counter and calls
 * a save function once the counter has stayed unchanged for the delay. Fake plays both ends by
 * hand, and the tests pass explicit clock points to SaveIfDue, so no real waiting happens. The
 * last test wires the real list schedules to files in a temporary folder.
 */
#include "app/link/rule_save_schedule.h"

#include <gtest/gtest.h>

#include "app/link/rule_files.h"
#include "tests/app/link/rule_file_fixtures.h"

namespace kest::testing {
namespace {

using namespace std::chrono_literals;
using Clock = RuleSaveSchedule::Clock;

// A list's generation and a file's saves, played by hand.
struct Fake {
  std::uint64_t generation = 5;
  bool saveWorks = true;
  std::vector<std::uint64_t> saved;  // the generation at each save

  // The lambdas capture this, so the Fake must outlive the schedule and must not be moved while
  // the schedule is in use; each test declares the Fake first.
  RuleSaveSchedule Schedule() {
    return RuleSaveSchedule([this] { return generation; },
                            [this] {
                              // A failed save records nothing, so saved lists only the generations
                              // that reached the file.
                              if (saveWorks) saved.push_back(generation);
                              return saveWorks;
                            },
                            2s);
  }
};

// In the restart row the change at 1.5 s moves the deadline to 3.5 s, so the poll at 3 s is early;
// in the last row a change at 3 s after the first save leads to a second save at 5 s, and the poll
// at 9 s finds nothing new.
TEST(RuleSaveSchedule, SavesOnceTheListHasRestedForTheDelay) {
  const Clock::time_point t0{};
  const struct {
    const char* why;
    std::vector<std::pair<Clock::duration, bool>> changesAndPolls;  // (time, change before)
    std::vector<Clock::duration> savedAt;
  } kCases[] = {
      {"nothing changed, nothing saved", {{0s, false}, {5s, false}, {10s, false}}, {}},
      {"a change waits two seconds", {{0s, true}, {1s, false}, {2s, false}, {3s, false}}, {2s}},
      {"a later change restarts the wait",
       {{0s, true}, {1s, false}, {1500ms, true}, {3s, false}, {3500ms, false}},
       {3500ms}},
      {"each quiet spell saves once",
       {{0s, true}, {2s, false}, {3s, true}, {4s, false}, {5s, false}, {9s, false}},
       {2s, 5s}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    Fake fake;
    RuleSaveSchedule schedule = fake.Schedule();
    std::vector<Clock::duration> savedAt;
    for (const auto& [at, change] : c.changesAndPolls) {
      if (change) ++fake.generation;
      if (schedule.SaveIfDue(t0 + at)) savedAt.push_back(at);
    }
    EXPECT_EQ(savedAt, c.savedAt);
    EXPECT_FALSE(schedule.Pending());
  }
}

// The failed save at 2 s starts a fresh two-second wait, so 3 s is too early and 4 s saves
// generation 6.
TEST(RuleSaveSchedule, FailedSaveIsTriedAgainAfterAnotherWait) {
  const Clock::time_point t0{};
  Fake fake;
  RuleSaveSchedule schedule = fake.Schedule();
  ++fake.generation;
  fake.saveWorks = false;
  EXPECT_FALSE(schedule.SaveIfDue(t0));
  EXPECT_FALSE(schedule.SaveIfDue(t0 + 2s));  // fails
  EXPECT_TRUE(schedule.Pending());
  fake.saveWorks = true;
  EXPECT_FALSE(schedule.SaveIfDue(t0 + 3s));
  EXPECT_TRUE(schedule.SaveIfDue(t0 + 4s));
  EXPECT_EQ(fake.saved, std::vector<std::uint64_t>{6});
}

TEST(RuleSaveSchedule, SaveNowWritesAtOnce) {
  Fake fake;
  RuleSaveSchedule schedule = fake.Schedule();
  EXPECT_TRUE(schedule.SaveNow());  // the exit rewrites the file even when nothing changed
  ++fake.generation;
  EXPECT_TRUE(schedule.Pending());
  EXPECT_TRUE(schedule.SaveNow());
  EXPECT_FALSE(schedule.Pending());
  // SaveNow leaves nothing pending, so a later poll has nothing to save even well past the delay.
  EXPECT_FALSE(schedule.SaveIfDue(Clock::time_point{} + 10s));
  EXPECT_EQ(fake.saved, (std::vector<std::uint64_t>{5, 6}));
}

// Before the delay passes the folder stays empty; once it has passed, each schedule writes its own
// file, byte-equal to the fixtures.
TEST(RuleSaveSchedule, EditsReachTheFilesSoon) {
  TempFolder folder;
  AppRuleList apps;
  PacketRuleList packets;
  auto appSchedule = RuleSaveSchedule::ForAppRules(apps, folder.Path());
  auto packetSchedule = RuleSaveSchedule::ForPacketRules(packets, folder.Path());
  const Clock::time_point t0{};

  apps.AppendAll(AppItems());
  packets.Change([](std::vector<PacketRuleItem>& rules) { rules = PacketItems(); });
  EXPECT_FALSE(appSchedule.SaveIfDue(t0));
  EXPECT_FALSE(packetSchedule.SaveIfDue(t0));
  EXPECT_TRUE(folder.Names().empty());
  EXPECT_TRUE(appSchedule.SaveIfDue(t0 + 2s));
  EXPECT_TRUE(packetSchedule.SaveIfDue(t0 + 2s));
  EXPECT_EQ(ReadBytes(folder.File("rulea.dat")), AppFileFixture());
  EXPECT_EQ(ReadBytes(folder.File("rulep.dat")), PacketFileFixture());
}

}  // namespace
}  // namespace kest::testing
