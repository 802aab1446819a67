// Saving a rule file soon after its list changes, so that a crash or a killed session loses at
// most the last couple of seconds of edits rather than everything since start-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/link/file_io.h"
#include "app/link/rule_lists.h"

namespace kest {

// Each change of the list restarts a short wait; once the list has stayed unchanged that long
// its file is written. Changes are seen through the list's generation, so no edit path has to
// remember to report itself. Driven by a timer of the main thread (the one-second monitor
// tick will do).
class RuleSaveSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kDefaultDelay = std::chrono::seconds(2);

  // `generation` tells whether the list moved, `save` writes its file. The list as it stands
  // when the schedule is made counts as saved (make it after loading the file).
  RuleSaveSchedule(std::function<std::uint64_t()> generation, std::function<bool()> save,
                   Clock::duration delay = kDefaultDelay);

  static RuleSaveSchedule ForAppRules(const AppRuleList& list, std::string folder,
                                      Clock::duration delay = kDefaultDelay,
                                      WriteCall write = PosixWrite);
  static RuleSaveSchedule ForPacketRules(const PacketRuleList& list, std::string folder,
                                         Clock::duration delay = kDefaultDelay,
                                         WriteCall write = PosixWrite);

  // Saves when a change has waited long enough; true when the file was written. A failed
  // save is tried again after another wait.
  bool SaveIfDue(Clock::time_point now);
  // Saves whatever changed; for the exit, which always rewrites the file.
  bool SaveNow();
  // Whether a change is not yet in the file.
  bool Pending() const { return generation_() != saved_; }
  // Whether the last attempt to write the file failed.
  bool Failing() const { return failing_; }

 private:
  std::function<std::uint64_t()> generation_;
  std::function<bool()> save_;
  Clock::duration delay_;
  std::uint64_t seen_ = 0;   // the generation last looked at
  std::uint64_t saved_ = 0;  // the generation the file holds
  Clock::time_point changedAt_{};
  bool failing_ = false;
};

}  // namespace kest
