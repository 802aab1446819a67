// The monitor's once-a-second step: counters and the endpoint listing from the daemon, shown
// in the chart and in whichever page is on view.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/link/driver_link.h"
#include "app/ui/monitor/traffic_figures.h"
#include "app/ui/page_table.h"
#include "driver/logic/connection_entry.h"

namespace kest {

class TrafficChart;
class ProgramsView;
class PortsView;
class ConnectionsView;

// A listening TCP port, which the daemon keeps as an address object.
bool IsTcpListener(const pylo::ConnectionEntry& entry);
// The views know a listening port as an endpoint that is not connected and has no peer (the
// tree's "侦听" line, no row among the connections): a listener becomes one.
void ShowAsListeningEndpoint(pylo::ConnectionEntry& entry);

class MonitorTick {
 public:
  // The widgets the tick fills; the main window owns them. A missing one is skipped.
  struct Views {
    TrafficChart* chart = nullptr;
    TrafficFigures* figures = nullptr;
    ProgramsView* programs = nullptr;
    PortsView* ports = nullptr;
    ConnectionsView* connections = nullptr;
  };

  // The entry list asks for room for the counted entries plus this many.
  static constexpr std::uint32_t kListingRoom = 10;

  MonitorTick(DriverLink& link, Views views);

  void Tick(int pageOnView);

  std::uint32_t TickCount() const { return tickCount_; }

  // Page 11's share list rebuild, run on its ticks.
  void SetSharesRefresh(std::function<void()> refresh) { sharesRefresh_ = std::move(refresh); }
  // The system's process count on page 0 (CountProcesses by default).
  void SetProcessCounter(std::function<int()> counter) { processCounter_ = std::move(counter); }

 private:
  void RunTick(int pageOnView);
  void ShowStatus(TrafficDeltas deltas);
  // The listed entries the views take: those with a known state.
  std::vector<pylo::ConnectionEntry> FetchEntries();

  DriverLink& link_;
  Views views_;
  std::function<void()> sharesRefresh_;
  std::function<int()> processCounter_;
  bool running_ = false;
  std::uint32_t tickCount_ = 0;
  TrafficRecord previous_;
  std::uint32_t listedCount_ = 0;  // from this tick's counts request
  std::size_t listenersSeen_ = 0;  // TCP listeners in the last listing
  std::vector<pylo::ConnectionEntry> table_;
};

}  // namespace kest
