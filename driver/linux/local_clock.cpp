/*
 * Gives the current local wall time as 100-nanosecond ticks counted from 1601, with the local UTC
 * offset folded in.
 */
#include "driver/linux/local_clock.h"

#include <time.h>

namespace pylo {
namespace {

// Seconds from 1 January 1601 to 1 January 1970.
constexpr std::int64_t kEpochDifferenceSeconds = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

}  // namespace

std::int64_t LocalClock::LocalFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  const time_t seconds = now.tv_sec;
  // If localtime_r fails, the offset stays 0 and the stamp is UTC.
  const long offset = localtime_r(&seconds, &local) ? local.tm_gmtoff : 0;
  return (now.tv_sec + offset + kEpochDifferenceSeconds) * kTicksPerSecond + now.tv_nsec / 100;
}

}  // namespace pylo
