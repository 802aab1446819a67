// Helpers the desktop program's link tests share: a clock that says what the test wants, a
// fresh folder that goes away with the test, and whole files read back as bytes.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QDateTime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/link/local_clock.h"
#include "tests/support/temp_folder.h"

namespace kest::testing {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(QDateTime now) : now_(std::move(now)) {}
  QDateTime Now() const override { return now_; }
  void Set(QDateTime now) { now_ = std::move(now); }

 private:
  QDateTime now_;
};

inline QDateTime At(int year, int month, int day, int hour, int minute, int second,
                    int millisecond = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond));
}

// The file's bytes; "<missing>" when it cannot be read.
inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kest::testing
