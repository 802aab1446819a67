// The system's local time as event time stamps want it.
#pragma once

#include "driver/logic/clock.h"

namespace pylo {

class LocalClock final : public Clock {
 public:
  std::int64_t LocalFileTime() override;
};

}  // namespace pylo
