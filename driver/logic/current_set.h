// The rule set in force, shared by reference: readers keep the set they took even when an
// upload replaces it, and a set is freed only after its last reader lets go.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace pylo {

template <typename Set>
class CurrentSet {
 public:
  std::shared_ptr<const Set> Acquire() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

  void Install(std::shared_ptr<const Set> set) {
    std::shared_ptr<const Set> previous;
    {
      std::lock_guard lock(mutex_);
      previous = std::exchange(current_, std::move(set));
    }
    // `previous` goes here, outside the lock, unless a reader still holds it.
  }

 private:
  mutable std::mutex mutex_;  // guards the pointer only, never held while a set is read
  std::shared_ptr<const Set> current_;
};

}  // namespace pylo
