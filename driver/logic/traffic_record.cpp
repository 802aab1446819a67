/*
 * Turns a TrafficRecord into a fixed 64-byte little-endian buffer and back, each field at a fixed
 * offset. The six 64-bit byte counters fill consecutive 8-byte slots; the two 32-bit verdict
 * counters each take only the low half of their 8-byte slot.
 */
#include "driver/logic/traffic_record.h"

namespace pylo {
namespace {

// Consecutive 8-byte slots from 0 to 56.
constexpr std::size_t kBytesSentAt = 0;
constexpr std::size_t kBytesReceivedAt = 8;
constexpr std::size_t kTcpBytesSentAt = 16;
constexpr std::size_t kTcpBytesReceivedAt = 24;
constexpr std::size_t kUdpBytesSentAt = 32;
constexpr std::size_t kUdpBytesReceivedAt = 40;
constexpr std::size_t kTotalBlockedAt = 48;
constexpr std::size_t kTotalPassedAt = 56;

}  // namespace

std::array<std::byte, kTrafficRecordSize> EncodeTrafficRecord(const TrafficRecord& record) {
  // Zeroed first, so bytes 52–55 and 60–63, which no field writes, are always zero.
  std::array<std::byte, kTrafficRecordSize> bytes{};
  StoreLe<std::uint64_t>(bytes, kBytesSentAt, record.bytesSent);
  StoreLe<std::uint64_t>(bytes, kBytesReceivedAt, record.bytesReceived);
  StoreLe<std::uint64_t>(bytes, kTcpBytesSentAt, record.tcpBytesSent);
  StoreLe<std::uint64_t>(bytes, kTcpBytesReceivedAt, record.tcpBytesReceived);
  StoreLe<std::uint64_t>(bytes, kUdpBytesSentAt, record.udpBytesSent);
  StoreLe<std::uint64_t>(bytes, kUdpBytesReceivedAt, record.udpBytesReceived);
  StoreLe<std::uint32_t>(bytes, kTotalBlockedAt, record.totalBlocked);
  StoreLe<std::uint32_t>(bytes, kTotalPassedAt, record.totalPassed);
  return bytes;
}

std::optional<TrafficRecord> DecodeTrafficRecord(ByteSpan bytes) {
  // Longer buffers are accepted; bytes past 64 are ignored.
  if (bytes.size() < kTrafficRecordSize) return std::nullopt;
  // The size is checked: every field below lies inside.
  const auto u64 = [&](std::size_t offset) { return LoadLe<std::uint64_t>(bytes, offset).value(); };
  // Reads only bytes 48–51 and 56–59, so anything in the upper halves of those slots is dropped.
  const auto u32 = [&](std::size_t offset) { return LoadLe<std::uint32_t>(bytes, offset).value(); };
  TrafficRecord record;
  record.bytesSent = u64(kBytesSentAt);
  record.bytesReceived = u64(kBytesReceivedAt);
  record.tcpBytesSent = u64(kTcpBytesSentAt);
  record.tcpBytesReceived = u64(kTcpBytesReceivedAt);
  record.udpBytesSent = u64(kUdpBytesSentAt);
  record.udpBytesReceived = u64(kUdpBytesReceivedAt);
  record.totalBlocked = u32(kTotalBlockedAt);
  record.totalPassed = u32(kTotalPassedAt);
  return record;
}

}  // namespace pylo
