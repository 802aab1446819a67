// Whether the daemon's link is open, seen once a second: the changes the window must show,
// each reported once. A start without the daemon is a loss too, told apart only in its words.
#pragma once

#include <optional>
#include <string>

namespace kest {

enum class LinkChange { kNone, kNotReached, kLost, kBack };

class LinkWatch {
 public:
  LinkChange Update(bool open) {
    const std::optional<bool> before = open_;
    open_ = open;
    if (before == open) return LinkChange::kNone;
    if (!open) return before.has_value() ? LinkChange::kLost : LinkChange::kNotReached;
    return before.has_value() ? LinkChange::kBack : LinkChange::kNone;
  }

 private:
  std::optional<bool> open_;  // nothing before the first look
};

}  // namespace kest
