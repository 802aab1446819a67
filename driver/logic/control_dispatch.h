// The control codes: what a request to the daemon's control channel does and returns.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/logic/byte_io.h"
#include "driver/logic/driver_core.h"

namespace pylo {

// Device type 0x12, any access, buffered: (0x12 << 16) | (function << 2).
enum ControlCode : std::uint32_t {
  kIoctlGetStatistics = 0x122220,
  kIoctlGetTraffic = 0x122224,
  kIoctlGetVersion = 0x122228,
  kIoctlGetCounts = 0x12222C,
  kIoctlListConnections = 0x122230,
  kIoctlGetImagePath = 0x122234,
  kIoctlGetMode = 0x122238,
  kIoctlSetMode = 0x12223C,
  kIoctlSetPacketRules = 0x122240,
  kIoctlInsertPacketRule = 0x122244,
  kIoctlSetAppRules = 0x122248,
  kIoctlGetEvents = 0x12224C,
  kIoctlAnswer = 0x122250,
  kIoctlAnswerAll = 0x122254,
  kIoctlAbortConnection = 0x122258,
  kIoctlListAll = 0x122644,  // function 0x991, not 0x897
};

inline constexpr std::size_t kStatisticsSize = 60;
inline constexpr std::size_t kTrafficSize = 64;  // kTrafficRecordSize
inline constexpr std::size_t kInsertRequestMinimum = 116;

// Carries out one control request and returns the bytes it gives back (possibly none). The
// request always succeeds: a short buffer or an unknown code returns nothing and changes
// nothing. `outputLength` is how much the caller can take.
std::vector<std::byte> DispatchControl(DriverCore& core, std::uint32_t code, ByteSpan input,
                                       std::uint32_t outputLength);

}  // namespace pylo
