/*
 * Checks QueueSpin, which says how long to keep looking at a queue at a given time. While looks
 * keep finding packets it gives the full window. After a miss it gives zero for a pause that
 * doubles from kFirstPause up to kLongestPause, and a hit resets the pause. Each test moves a fake
 * time forward by hand and calls LookAt before Looked.
 */
#include "driver/logic/queue_spin.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pylo {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The clock's zero time point; every time in these tests is an offset from it, so no real clock is
// involved.
constexpr QueueSpin::Clock::time_point kStart{};
constexpr QueueSpin::Duration kWindow = microseconds(20);

TEST(QueueSpin, LooksWhileLooksFindPackets) {
  QueueSpin spin(kWindow);
  auto now = kStart;
  for (int batch = 0; batch < 100; ++batch) {
    ASSERT_EQ(spin.LookAt(now), kWindow) << batch;
    now += microseconds(7);
    spin.Looked(true, now);
  }
}

TEST(QueueSpin, ALookThatFindsNothingPausesLookingLongerEachTimeUpToACeiling) {
  QueueSpin spin(kWindow);
  auto now = kStart;
  QueueSpin::Duration pause = QueueSpin::kFirstPause;
  for (int miss = 0; miss < 12; ++miss) {
    ASSERT_EQ(spin.LookAt(now), kWindow) << miss;
    now += kWindow;
    spin.Looked(false, now);
    // One microsecond before the pause ends, LookAt must still answer zero; at `now + pause` the
    // next round expects the full window again.
    EXPECT_EQ(spin.LookAt(now + pause - microseconds(1)), QueueSpin::Duration::zero()) << miss;
    now += pause;
    // Follows the expected doubling; twelve misses are enough for it to reach the ceiling, which
    // the check after the loop confirms.
    pause = std::min(pause * 2, QueueSpin::Duration(QueueSpin::kLongestPause));
  }
  EXPECT_EQ(pause, QueueSpin::kLongestPause) << "the pause stops growing";

  // One look that finds a packet again: looks follow at once, and the next miss pauses briefly.
  spin.Looked(true, now);
  EXPECT_EQ(spin.LookAt(now), kWindow);
  // After one hit this miss pauses only kFirstPause, not the ceiling reached above, so the pause
  // has been reset.
  spin.Looked(false, now);
  EXPECT_EQ(spin.LookAt(now + QueueSpin::kFirstPause - microseconds(1)),
            QueueSpin::Duration::zero());
  EXPECT_EQ(spin.LookAt(now + QueueSpin::kFirstPause), kWindow);
}

TEST(QueueSpin, NeverLooksWithoutAWindow) {
  // A zero window means LookAt answers zero even right after a look that found packets.
  QueueSpin spin(QueueSpin::Duration::zero());
  EXPECT_EQ(spin.LookAt(kStart), QueueSpin::Duration::zero());
  spin.Looked(true, kStart);
  EXPECT_EQ(spin.LookAt(kStart + milliseconds(1)), QueueSpin::Duration::zero());
}

}  // namespace
}  // namespace pylo
