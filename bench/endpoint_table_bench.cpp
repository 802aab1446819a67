// Cost of the desktop program's connection listing by the number of entries, into a buffer
// that holds them all; the fit shows it grows linearly. Finding an entry by key, which every
// request does, should not grow with the table at all.
#include <benchmark/benchmark.h>

#include <vector>

#include "driver/logic/endpoint_table.h"

namespace pylo {
namespace {

// Answers at once, as a socket layer with everything cached would.
class InstantTransport final : public Transport {
 public:
  std::optional<AddressInfo> QueryAddress(std::uint32_t key) override {
    return AddressInfo{key, static_cast<std::uint16_t>(key)};
  }
  std::optional<std::uint32_t> QueryState(std::uint32_t) override { return 4; }
  bool Abort(std::uint32_t) override { return true; }
};

// A listener every tenth entry, the rest connections, each with an image path.
void Fill(EndpointTable& table, std::size_t count) {
  for (std::uint32_t key = 1; key <= count; ++key) {
    ConnectionEntry entry{};
    SetProcessName(entry, "firefox-esr");
    entry.nameValid = 1;
    entry.key = key;
    entry.transport = kTransportTcp;
    entry.isAddress = key % 10 == 0 ? 1 : 0;
    table.AddEntry(entry, "/usr/lib/firefox-esr/firefox-esr");
  }
}

void BM_ListEntries(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  InstantTransport transport;
  EndpointTable table(transport);
  Fill(table, count);
  std::vector<std::byte> out(4 + count * kConnectionEntrySize);
  for (auto _ : state) {
    const std::size_t written = table.ListEntries(out, true);
    if (written != out.size()) state.SkipWithError("listing cut short");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(count));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_ListEntries)
    ->ArgName("entries")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

void BM_FindEntryByKey(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  InstantTransport transport;
  EndpointTable table(transport);
  Fill(table, count);
  std::uint32_t key = 0;
  for (auto _ : state) {
    key = key % static_cast<std::uint32_t>(count) + 1;
    benchmark::DoNotOptimize(table.FindEntryByKey(key));
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(count));
}
BENCHMARK(BM_FindEntryByKey)
    ->ArgName("entries")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Complexity(benchmark::o1);

}  // namespace
}  // namespace pylo

BENCHMARK_MAIN();
