// A lock for the short judging steps on the packet path, which must never sleep holding it.
#pragma once

#include <atomic>
#include <thread>

namespace pylo {

class SpinLock {
 public:
  void lock() {
    for (int spins = 0; flag_.test_and_set(std::memory_order_acquire); ++spins) {
      // A holder that was preempted should get the core back rather than watch us spin.
      if (spins >= kSpinsBeforeYield) std::this_thread::yield();
    }
  }
  bool try_lock() { return !flag_.test_and_set(std::memory_order_acquire); }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  static constexpr int kSpinsBeforeYield = 64;
  std::atomic_flag flag_;
};

}  // namespace pylo
