/*
 * Reads the route trace's hop count and probe wait from the settings store. A value outside 1 to
 * 31 hops or 1 to 10000 ms leaves the default, so 0 or 40 hops give 31 and a wait of 20000 gives
 * 2000.
 */
#include "app/tools/trace_settings.h"

namespace kest {
namespace {

constexpr std::int64_t kMaxWaitMs = 10000;

}  // namespace

TraceSettings ReadTraceSettings(const SettingsStore& settings) {
  TraceSettings read;
  const std::int64_t hops = settings.ReadInteger("", kTraceHopsSetting, kTraceHops);
  if (hops >= 1 && hops <= kTraceHops) read.hops = static_cast<int>(hops);
  const std::int64_t wait = settings.ReadInteger("", kTraceWaitSetting, kProbeWait.count());
  if (wait >= 1 && wait <= kMaxWaitMs) read.wait = std::chrono::milliseconds(wait);
  return read;
}

}  // namespace kest
