/*
 * Tests the level tables and SecurityLevelControl. A ModeRecorder channel records the mode of each
 * kIoctlSetMode call, settings live in memory, and the window hooks record marked levels and count
 * status page shows.
 */
#include "app/ui/controllers/security_level.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/logic/control_dispatch.h"

namespace kest {
namespace {

// Records the modes that reach the daemon.
class ModeRecorder final : public ControlChannel {
 public:
  explicit ModeRecorder(std::vector<std::uint32_t>& modes) : modes_(modes) {}
  bool Connect(const std::string&) override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  std::optional<std::vector<std::byte>> Call(std::uint32_t code, pylo::ByteSpan input,
                                             std::uint32_t) override {
    // The mode is read as a little-endian 32-bit value at offset 0 of the input. Other codes are
    // ignored, and each call answers with an empty reply so the link treats it as done.
    if (code == pylo::kIoctlSetMode) modes_.push_back(*pylo::LoadLe<std::uint32_t>(input, 0));
    return std::vector<std::byte>{};
  }

 private:
  std::vector<std::uint32_t>& modes_;
};

class SecurityLevelTest : public ::testing::Test {
 protected:
  SecurityLevelTest() {
    link.Connect("/unused");
    hooks.markLevel = [this](int level) { marked.push_back(level); };
    hooks.showStatusPage = [this] { ++statusPageShown; };
  }

  std::vector<std::uint32_t> modes;
  // The link owns the recorder, which writes into the fixture's modes vector.
  DriverLink link{std::make_unique<ModeRecorder>(modes)};
  MemorySettingsStore settings;
  std::vector<int> marked;
  int statusPageShown = 0;
  SecurityLevelControl::WindowHooks hooks;
};

TEST(SecurityLevels, ModesAnswersAndStoredValues) {
  const struct {
    int level;
    std::uint32_t mode;
    QuestionAnswer answer;
    std::int64_t stored;
  } kLevels[] = {
      {0, 2, QuestionAnswer::kDeny, 4},  {1, 1, QuestionAnswer::kDeny, 3},
      {2, 1, QuestionAnswer::kAsk, 2},   {3, 1, QuestionAnswer::kAllow, 1},
      {4, 0, QuestionAnswer::kAllow, 0},
  };
  // For each level, checks its filter mode, its question answer and its stored value, and that the
  // stored value maps back to the level. The stored value is 4 minus the level, so level 0 is
  // stored as 4.
  for (const auto& c : kLevels) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(FilterModeFor(c.level), c.mode);
    EXPECT_EQ(AnswerAtLevel(c.level), c.answer);
    EXPECT_EQ(StoredLevelValue(c.level), c.stored);
    EXPECT_EQ(LevelFromStored(c.stored), c.level);
  }
  EXPECT_EQ(LevelFromStored(5), kDefaultSecurityLevel) << "stored -1 names no level";
  EXPECT_EQ(LevelFromStored(-7), kDefaultSecurityLevel);
}

TEST_F(SecurityLevelTest, AFreshStartUsesTheMiddleLevelAndStoresIt) {
  SecurityLevelControl control(link, settings, hooks);
  control.ApplyStoredLevel();
  // With no stored value, level 2 is chosen, written under "Level", sent once as mode 1 and marked
  // once.
  EXPECT_EQ(control.Level(), 2);
  EXPECT_EQ(settings.ReadInteger("", "Level", -1), 2);
  EXPECT_EQ(modes, std::vector<std::uint32_t>{1});
  EXPECT_EQ(marked, std::vector<int>{2});
}

TEST_F(SecurityLevelTest, AStoredLevelIsApplied) {
  settings.WriteInteger("", "level", 4);  // names are case-insensitive: level 0
  SecurityLevelControl control(link, settings, hooks);
  control.ApplyStoredLevel();
  // A stored 4 gives level 0, whose mode is 2.
  EXPECT_EQ(control.Level(), 0);
  EXPECT_EQ(modes, std::vector<std::uint32_t>{2});
}

TEST_F(SecurityLevelTest, ModesAreSentOnlyWhenTheyChange) {
  SecurityLevelControl control(link, settings, hooks);
  for (const int level : {2, 1, 3, 0, 0, 4, 3}) control.SetLevel(level);
  // 2 -> mode 1; 1 and 3 keep it; 0 -> 2; 0 again nothing; 4 -> 0; 3 -> 1.
  EXPECT_EQ(modes, (std::vector<std::uint32_t>{1, 2, 0, 1}));
  EXPECT_EQ(marked, (std::vector<int>{2, 1, 3, 0, 0, 4, 3}));
  EXPECT_EQ(statusPageShown, 7) << "every change shows the status page";
  // The last level set, 3, is stored as 4 - 3 = 1.
  EXPECT_EQ(settings.ReadInteger("", "Level", -1), 1);
}

TEST_F(SecurityLevelTest, OutOfRangeLevelsAreBroughtIntoRange) {
  SecurityLevelControl control(link, settings, hooks);
  // 9 is clamped to 4, which gives mode 0; -3 is clamped to 0, which gives mode 2. Both are mode
  // changes, so both are sent.
  control.SetLevel(9);
  EXPECT_EQ(control.Level(), 4);
  control.SetLevel(-3);
  EXPECT_EQ(control.Level(), 0);
  EXPECT_EQ(modes, (std::vector<std::uint32_t>{0, 2}));
}

}  // namespace
}  // namespace kest
