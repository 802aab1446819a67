// The daemon's log: standard error, which journald collects under the service.
#pragma once

#include <cstdio>

namespace pylo {

#define PYLO_LOG_FORMAT __attribute__((format(printf, 1, 2)))
void LogInfo(const char* format, ...) PYLO_LOG_FORMAT;
void LogError(const char* format, ...) PYLO_LOG_FORMAT;
// For per-packet paths: at most a few lines a second, the rest counted and summarised.
void LogLimited(const char* format, ...) PYLO_LOG_FORMAT;
#undef PYLO_LOG_FORMAT

}  // namespace pylo
