/*
 * Looks only while no pause runs; each fruitless look doubles the pause from 200 µs up to 50 ms,
 * and a look that finds a packet clears it.
 */
#include "driver/logic/queue_spin.h"

#include <algorithm>

namespace pylo {

QueueSpin::Duration QueueSpin::LookAt(Clock::time_point now) const {
  if (window_ <= Duration::zero() || now < noLookBefore_) return Duration::zero();
  return window_;
}

void QueueSpin::Looked(bool found, Clock::time_point now) {
  if (found) {
    pause_ = Duration::zero();
    return;
  }
  pause_ = pause_ == Duration::zero() ? kFirstPause : std::min(pause_ * 2, kLongestPause);
  noLookBefore_ = now + pause_;
}

}  // namespace pylo
