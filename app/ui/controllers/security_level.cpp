/*
 * Maps the five security levels to the daemon's filter mode and to how questions are answered, and
 * converts levels to and from their stored form. SecurityLevelControl reads the stored level at
 * start-up. SetLevel then records it in an atomic, updates the window through optional hooks, sets
 * the daemon's mode and writes the setting.
 */
#include "app/ui/controllers/security_level.h"

#include <algorithm>

namespace kest {
namespace {

constexpr char kLevelKey[] = "";
constexpr char kLevelName[] = "Level";

}  // namespace

std::uint32_t FilterModeFor(int level) {
  // Level 0 gives mode 2, levels 1 to 3 give mode 1 and level 4 gives mode 0; values outside 0 to
  // 4 take the nearest end.
  if (level <= kLowestSecurityLevel) return 2;
  if (level >= kHighestSecurityLevel) return 0;
  return 1;
}

QuestionAnswer AnswerAtLevel(int level) {
  if (level <= 1) return QuestionAnswer::kDeny;
  if (level == 2) return QuestionAnswer::kAsk;
  return QuestionAnswer::kAllow;
}

int LevelFromStored(std::int64_t stored) {
  // The level is 4 minus the stored value: a stored 1 gives level 3; a stored 7 gives -3 and a
  // stored -1 gives 5, and both become the default.
  const std::int64_t level = kHighestSecurityLevel - stored;
  if (level < kLowestSecurityLevel || level > kHighestSecurityLevel) return kDefaultSecurityLevel;
  return static_cast<int>(level);
}

std::int64_t StoredLevelValue(int level) { return kHighestSecurityLevel - level; }

SecurityLevelControl::SecurityLevelControl(DriverLink& link, SettingsStore& settings,
                                           WindowHooks hooks)
    : link_(link), settings_(settings), hooks_(std::move(hooks)) {}

void SecurityLevelControl::ApplyStoredLevel() {
  const std::int64_t stored =
      settings_.ReadInteger(kLevelKey, kLevelName, StoredLevelValue(kDefaultSecurityLevel));
  // SetLevel writes the level back, so a missing or out-of-range value is replaced by the stored
  // form of the level actually applied.
  SetLevel(LevelFromStored(stored));
}

void SecurityLevelControl::SetLevel(int level) {
  // A level of 7 becomes 4 and a level of -1 becomes 0.
  level = std::clamp(level, kLowestSecurityLevel, kHighestSecurityLevel);
  level_.store(level, std::memory_order_relaxed);
  if (hooks_.markLevel) hooks_.markLevel(level);
  // The link sends nothing when the mode is the one it sent last: levels 1 to 3 share it.
  link_.SetFilterMode(FilterModeFor(level));
  if (hooks_.showStatusPage) hooks_.showStatusPage();
  settings_.WriteInteger(kLevelKey, kLevelName, StoredLevelValue(level));
}

}  // namespace kest
