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

}  // namespace pylo
