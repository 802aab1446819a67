// Whether the queue's reader, having decided what it read, keeps looking for the next packet a
// moment longer instead of going to sleep. Waking a sleeping reader costs the sender of the next
// packet more than judging that packet costs (a wake-up across processors, dearer still on a
// virtual machine), so while packets follow each other closely a short look pays for itself.
// A look that finds nothing makes the next one wait, longer after each such look, so that
// sparse traffic costs almost nothing.
#pragma once

#include <chrono>

namespace pylo {

class QueueSpin {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::nanoseconds;

  // `window`: the longest look; zero never looks.
  explicit QueueSpin(Duration window) : window_(window) {}

  // How long to look at `now`, just after deciding a read; zero: sleep at once.
  Duration LookAt(Clock::time_point now) const;
  // What the look that ended at `now` found.
  void Looked(bool found, Clock::time_point now);

  // The pause after a look that found nothing, and its ceiling after many in a row.
  static constexpr Duration kFirstPause = std::chrono::microseconds(200);
  static constexpr Duration kLongestPause = std::chrono::milliseconds(50);

 private:
  Duration window_;
  Duration pause_{0};
  Clock::time_point noLookBefore_{};
};

}  // namespace pylo
