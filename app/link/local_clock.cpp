/*
 * SystemClock gives one shared LocalClock, whose Now is the current local date and time.
 */
#include "app/link/local_clock.h"

namespace kest {
namespace {

class LocalClock final : public Clock {
 public:
  QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

}  // namespace

const Clock& SystemClock() {
  static const LocalClock clock;
  return clock;
}

}  // namespace kest
