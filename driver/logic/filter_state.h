// Filter mode and the traffic counters that the packet and request judges share.
#pragma once

#include <atomic>
#include <cstdint>

namespace pylo {

enum FilterModeValue : std::uint32_t { kFilterOff = 0, kFilterRules = 1, kFilterBlockAll = 2 };

// Block-all is kept as mode 1 plus a flag, so only the packet verdict sees the difference.
class FilterModeState {
 public:
  void SetFilterMode(std::uint32_t mode) {
    const bool blockAll = mode == kFilterBlockAll;
    mode_.store(blockAll ? kFilterRules : mode, std::memory_order_relaxed);
    blockAll_.store(blockAll, std::memory_order_relaxed);
  }
  std::uint32_t FilterMode() const { return mode_.load(std::memory_order_relaxed); }
  bool BlockAll() const { return blockAll_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint32_t> mode_{kFilterOff};
  std::atomic<bool> blockAll_{false};
};

// Counters are statistics: no decision depends on their exact values, so relaxed order is
// enough; atomics keep concurrent judges from losing increments.
struct FilterCounters {
  std::atomic<std::uint32_t> totalBlocked{0};
  std::atomic<std::uint32_t> totalPassed{0};
  std::atomic<std::uint64_t> tcpBytesSent{0};
  std::atomic<std::uint64_t> tcpBytesReceived{0};
  std::atomic<std::uint64_t> udpBytesSent{0};
  std::atomic<std::uint64_t> udpBytesReceived{0};
};

template <typename T>
void Bump(std::atomic<T>& counter, T amount = 1) {
  counter.fetch_add(amount, std::memory_order_relaxed);
}

template <typename T>
T Read(const std::atomic<T>& counter) {
  return counter.load(std::memory_order_relaxed);
}

}  // namespace pylo
