// The user's security level: what it makes the daemon filter, how questions are answered at
// it, and the change every level control runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "app/link/driver_link.h"
#include "app/link/settings_store.h"

namespace kest {

inline constexpr int kLowestSecurityLevel = 0;   // "禁止访问": no network access at all
inline constexpr int kHighestSecurityLevel = 4;  // "全部允许"
inline constexpr int kDefaultSecurityLevel = 2;

enum class QuestionAnswer { kDeny, kAsk, kAllow };

// The daemon's filter mode at a level: block all at 0, rules at 1 to 3, off at 4.
std::uint32_t FilterModeFor(int level);
// Questions are denied at 0 and 1, asked in the dialog at 2, allowed at 3 and 4.
QuestionAnswer AnswerAtLevel(int level);

// The stored "Level" value is 4 minus the level. A value that names no level (a hand-edited
// settings file) gives the default level rather than an out-of-range one.
int LevelFromStored(std::int64_t stored);
std::int64_t StoredLevelValue(int level);

class SecurityLevelControl {
 public:
  // What the window does on a change: mark the level in its three menus, show page 0.
  struct WindowHooks {
    std::function<void(int level)> markLevel;
    std::function<void()> showStatusPage;
  };

  SecurityLevelControl(DriverLink& link, SettingsStore& settings, WindowHooks hooks);

  // Start-up: the stored level (the default when none is stored) is applied and stored.
  void ApplyStoredLevel();
  // The level change that the slider and every level menu run. A level outside 0 to 4 is
  // brought into range.
  void SetLevel(int level);
  // Read by the question poll on its own thread.
  int Level() const { return level_.load(std::memory_order_relaxed); }

 private:
  DriverLink& link_;
  SettingsStore& settings_;
  WindowHooks hooks_;
  std::atomic<int> level_{kDefaultSecurityLevel};
};

}  // namespace kest
