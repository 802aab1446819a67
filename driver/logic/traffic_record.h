// The 64-byte traffic record the control interface hands out: byte counters, then the request
// verdict counters, each u32 in an 8-byte slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "driver/logic/byte_io.h"

namespace pylo {

inline constexpr std::size_t kTrafficRecordSize = 64;

struct TrafficRecord {
  std::uint64_t bytesSent = 0;         // at 0
  std::uint64_t bytesReceived = 0;     // at 8
  std::uint64_t tcpBytesSent = 0;      // at 16
  std::uint64_t tcpBytesReceived = 0;  // at 24
  std::uint64_t udpBytesSent = 0;      // at 32
  std::uint64_t udpBytesReceived = 0;  // at 40
  std::uint32_t totalBlocked = 0;      // at 48
  std::uint32_t totalPassed = 0;       // at 56
};

std::array<std::byte, kTrafficRecordSize> EncodeTrafficRecord(const TrafficRecord& record);
// Nothing when fewer than 64 bytes are given.
std::optional<TrafficRecord> DecodeTrafficRecord(ByteSpan bytes);

}  // namespace pylo
