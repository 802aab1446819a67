/*
 * Turns a list's generation counter into delayed saves. SaveIfDue compares the current generation
 * with the last one seen and restarts the wait on each new value. It calls the save callback only
 * once that generation has stayed unchanged for the delay and differs from the one last saved.
 * SaveNow skips the wait. The factories capture the list by reference, so the list must outlive
 * the schedule.
 */
#include "app/link/rule_save_schedule.h"

#include <utility>

#include "app/link/rule_files.h"

namespace kest {

RuleSaveSchedule::RuleSaveSchedule(std::function<std::uint64_t()> generation,
                                   std::function<bool()> save, Clock::duration delay)
    : generation_(std::move(generation)), save_(std::move(save)), delay_(delay) {
  // Both start from one read, so a fresh schedule reports nothing pending.
  seen_ = saved_ = generation_();
}

RuleSaveSchedule RuleSaveSchedule::ForAppRules(const AppRuleList& list, std::string folder,
                                               Clock::duration delay, WriteCall write) {
  return RuleSaveSchedule([&list] { return list.Generation(); },
                          [&list, folder = std::move(folder), write = std::move(write)] {
                            return SaveAppRules(folder, list, write);
                          },
                          delay);
}

RuleSaveSchedule RuleSaveSchedule::ForPacketRules(const PacketRuleList& list, std::string folder,
                                                  Clock::duration delay, WriteCall write) {
  return RuleSaveSchedule([&list] { return list.Generation(); },
                          [&list, folder = std::move(folder), write = std::move(write)] {
                            return SavePacketRules(folder, list, write);
                          },
                          delay);
}

bool RuleSaveSchedule::SaveIfDue(Clock::time_point now) {
  const std::uint64_t current = generation_();
  if (current != seen_) {
    seen_ = current;
    changedAt_ = now;  // a new change restarts the wait
  }
  // Nothing is due while the seen generation is already saved or has not rested for delay_; with a
  // 2 s delay, a change first seen at t=10 s is saved on the first call at or after t=12 s.
  if (seen_ == saved_ || now - changedAt_ < delay_) return false;
  failing_ = !save_();
  if (failing_) {
    // A failed save restarts the wait, so the retry comes one delay later instead of on every
    // tick; saved_ stays behind, so Pending remains true.
    changedAt_ = now;
    return false;
  }
  // seen_ rather than a fresh read: an edit made during the save changes the generation and is
  // picked up by the next call.
  saved_ = seen_;
  return true;
}

bool RuleSaveSchedule::SaveNow() {
  // Read before writing, so an edit made while the file is written still counts as pending
  // afterwards.
  const std::uint64_t current = generation_();
  failing_ = !save_();
  if (failing_) return false;
  seen_ = saved_ = current;
  return true;
}

}  // namespace kest
