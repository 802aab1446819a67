/*
 * Writes each message as one line on standard error, prefixed "pylo: ", with "error: " added for
 * errors. LogLimited adds a per-second cap that all its callers share.
 */
#include "driver/linux/log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>

namespace pylo {
namespace {

void Write(const char* level, const char* format, va_list args) {
  std::fprintf(stderr, "pylo: %s", level);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace

void LogInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write("", format, args);
  va_end(args);
}

void LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write("error: ", format, args);
  va_end(args);
}

void LogLimited(const char* format, ...) {
  constexpr int kLinesPerSecond = 5;
  // Static state, so the limit counts lines from every format and thread together.
  static std::atomic<std::int64_t> currentSecond{0};
  static std::atomic<int> linesThisSecond{0};
  static std::atomic<int> suppressed{0};
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  // The first call in a new second claims it, reports what the last second suppressed and resets
  // the count. With eight calls in one second, five print and three are reported at the next call
  // in a later second.
  if (currentSecond.exchange(now) != now) {
    if (const int dropped = suppressed.exchange(0))
      std::fprintf(stderr, "pylo: %d similar lines suppressed\n", dropped);
    linesThisSecond = 0;
  }
  if (++linesThisSecond > kLinesPerSecond) {
    ++suppressed;
    return;
  }
  va_list args;
  va_start(args, format);
  Write("", format, args);
  va_end(args);
}

}  // namespace pylo
