// Where the desktop program's "now" comes from: the system's local time, or a test's fixed one.
#pragma once

#include <QDateTime>

namespace kest {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current local date and time.
  virtual QDateTime Now() const = 0;
};

// The system's local time.
const Clock& SystemClock();

}  // namespace kest
