// How long a trace waits for each probe and how many hops it tries: 2000 ms and 31 unless the
// settings say otherwise ("TraceWait" in milliseconds and "TraceHops" under the program's key),
// which tests use to keep a run short.
#pragma once

#include "app/link/settings_store.h"
#include "app/tools/route_trace.h"

namespace kest {

inline constexpr char kTraceWaitSetting[] = "TraceWait";
inline constexpr char kTraceHopsSetting[] = "TraceHops";

// Values outside 1..31 hops or 1..10000 ms are not taken: the default stands.
TraceSettings ReadTraceSettings(const SettingsStore& settings);

}  // namespace kest
