// Where event time stamps come from; the daemon gives the system's local time, tests a fake.
#pragma once

#include <cstdint>

namespace pylo {

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time in 100-ns units since 1 January 1601.
  virtual std::int64_t LocalFileTime() = 0;
};

// For tests, fuzzing and benchmarks: each reading is one tick after the last, so every record
// gets a time stamp of its own and tests can predict them.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(std::int64_t start = 133'000'000'000'000'000) : now(start) {}
  std::int64_t LocalFileTime() override { return now++; }
  std::int64_t now;  // the next reading
};

}  // namespace pylo
