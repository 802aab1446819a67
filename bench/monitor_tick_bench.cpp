// Cost of one monitor tick on each page the tick refreshes, by the number of endpoints (300
// programs among them), with a tenth of the connections' byte counts changing every second.
// The daemon's control logic is called in-process, so the figures are the window's work and
// the listing's, not the socket's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <unordered_map>

#include "app/link/control_channel.h"
#include "app/link/driver_link.h"
#include "app/ui/monitor/connections_view.h"
#include "app/ui/monitor/monitor_tick.h"
#include "app/ui/monitor/ports_view.h"
#include "app/ui/monitor/programs_view.h"
#include "app/ui/monitor/traffic_chart.h"
#include "app/ui/monitor/traffic_figures.h"
#include "driver/logic/clock.h"
#include "driver/logic/control_dispatch.h"
#include "driver/logic/driver_core.h"

namespace kest {
namespace {

constexpr std::uint32_t kPrograms = 300;
// Process ids no process has, so no image path is found: the lookups fail as fast as /proc
// lets them, and every program is keyed by its name.
constexpr std::uint32_t kFirstProcess = 0x7FFF0000;

class TableTransport final : public pylo::Transport {
 public:
  std::optional<pylo::AddressInfo> QueryAddress(std::uint32_t key) override {
    return addresses.at(key);
  }
  std::optional<std::uint32_t> QueryState(std::uint32_t key) override { return states.at(key); }
  bool Abort(std::uint32_t) override { return true; }

  std::unordered_map<std::uint32_t, pylo::AddressInfo> addresses;
  std::unordered_map<std::uint32_t, std::uint32_t> states;
};

class InProcessChannel final : public ControlChannel {
 public:
  explicit InProcessChannel(pylo::DriverCore& core) : core_(core) {}
  bool Connect(const std::string&) override { return open_ = true; }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  std::optional<std::vector<std::byte>> Call(std::uint32_t code, pylo::ByteSpan input,
                                             std::uint32_t outputLength) override {
    return pylo::DispatchControl(core_, code, input, outputLength);
  }

 private:
  pylo::DriverCore& core_;
  bool open_ = false;
};

std::uint16_t NetworkPort(std::uint32_t port) {
  return __builtin_bswap16(static_cast<std::uint16_t>(port));
}

// Mostly established TCP connections, a tenth listening, a fifth UDP; each on a port of its own.
void Fill(pylo::DriverCore& core, TableTransport& transport, std::uint32_t count) {
  for (std::uint32_t key = 1; key <= count; ++key) {
    const std::uint32_t program = key % kPrograms;
    pylo::ConnectionEntry entry{};
    pylo::SetProcessName(entry, "program" + std::to_string(program));
    entry.nameValid = 1;
    entry.key = key;
    entry.processId = kFirstProcess + program;
    const bool udp = key % 5 == 0;
    const bool listening = key % 10 == 1;
    entry.transport = udp ? pylo::kTransportUdp : pylo::kTransportTcp;
    entry.isAddress = udp ? 1 : 0;
    if (!udp && !listening) {
      entry.remoteAddress = 0x0100000A + (key << 16);
      entry.remotePort = NetworkPort(443);
      entry.bytesSent = key * 100;
      entry.bytesReceived = key * 1000;
    }
    transport.addresses[key] = {0x0200A8C0, NetworkPort(1024 + key)};
    transport.states[key] = udp || listening ? 0 : 4;
    core.endpoints.AddEntry(entry);
  }
}

// A tenth of the connections move some bytes.
void MoveTraffic(pylo::DriverCore& core, std::uint32_t count, std::uint32_t round) {
  for (std::uint32_t key = 2 + round % 10; key <= count; key += 10)
    core.endpoints.UpdateEntry(key,
                               [](pylo::ConnectionEntry& entry) { entry.bytesReceived += 1460; });
}

class NoLooks final : public ProgramLookSource {
 public:
  ProgramLook LookUp(const QString&) override { return {}; }
};

void BM_MonitorTick(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  const auto page = static_cast<int>(state.range(1));
  pylo::SteppingClock clock;
  TableTransport transport;
  pylo::DriverCore core(clock, transport);
  Fill(core, transport, count);
  DriverLink link(std::make_unique<InProcessChannel>(core));
  link.Connect("in-process");

  NoLooks looks;
  IconCache icons(looks);
  SortColumn sortColumn;
  TrafficChart chart;
  TrafficFigures figures;
  ProgramsView programs(icons);
  PortsView ports(icons, sortColumn);
  ConnectionsView connections(link, sortColumn);
  MonitorTick tick(link, {&chart, &figures, &programs, &ports, &connections});
  chart.Prepare();
  tick.Tick(page);  // the first visit builds every row

  std::uint32_t round = 0;
  for (auto _ : state) {
    MoveTraffic(core, count, round++);
    tick.Tick(page);
  }
  state.SetComplexityN(count);
  const int rows = page == kProgramsPage      ? programs.topLevelItemCount()
                   : page == kPortsPage       ? ports.topLevelItemCount()
                   : page == kConnectionsPage ? connections.topLevelItemCount()
                                              : 0;
  state.counters["rows"] = rows;
}
BENCHMARK(BM_MonitorTick)
    ->ArgNames({"endpoints", "page"})
    ->ArgsProduct({{1000, 5000}, {kStatusPage, kProgramsPage, kPortsPage, kConnectionsPage}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kest

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
