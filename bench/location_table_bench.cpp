// The IP location table the build makes from public data: how long loading it takes at
// program start, and the 32 look-ups of a whole trace (the target and 31 hops), each a walk of
// every entry.
#include <benchmark/benchmark.h>

#include <array>

#include "app/tools/ip_location.h"

namespace {

// Addresses from every part of the space, public and special.
constexpr std::array<std::uint32_t, 32> kTraceAddresses = {
    0x01020408, 0x08080808, 0x0A000001, 0x0B0C0D0E, 0x14151617, 0x1F0D4A2B, 0x2D3A4B5C, 0x3E3F4041,
    0x4A7D1864, 0x52A1C3D4, 0x5D5E5F60, 0x64400001, 0x6A6B6C6D, 0x7F000001, 0x81828384, 0x8C520001,
    0x96979899, 0xA0A1A2A3, 0xAC100001, 0xB2B3B4B5, 0xC0A80101, 0xC1638F50, 0xCA6C1605, 0xD1D2D3D4,
    0xDC0D0E0F, 0xE00000FB, 0xE5E6E7E8, 0xF0000001, 0x2B2C2D2E, 0x37383940, 0x4E4F5051, 0xFFFFFFFE};

void BM_LoadLocationTable(benchmark::State& state) {
  for (auto _ : state) {
    kest::LocationLoad load = kest::LoadLocationTable(KEST_LOCATION_TABLE);
    if (!load.error.empty() || load.table.Empty()) {
      state.SkipWithError("no IPC.DAT: geoip-database or iso-codes missing at build time");
      return;
    }
    state.counters["ranges"] = load.table.Count();
    benchmark::DoNotOptimize(load);
  }
}
BENCHMARK(BM_LoadLocationTable)->Unit(benchmark::kMillisecond);

void BM_TraceLookups(benchmark::State& state) {
  const kest::LocationLoad load = kest::LoadLocationTable(KEST_LOCATION_TABLE);
  if (load.table.Empty()) {
    state.SkipWithError("no IPC.DAT: geoip-database or iso-codes missing at build time");
    return;
  }
  for (auto _ : state) {
    for (const std::uint32_t address : kTraceAddresses)
      benchmark::DoNotOptimize(load.table.LookupLocation(address));
  }
  state.counters["ranges"] = load.table.Count();
}
BENCHMARK(BM_TraceLookups)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
