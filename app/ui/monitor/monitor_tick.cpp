#include "app/ui/monitor/monitor_tick.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <iterator>

#include "app/link/process_count.h"
#include "app/ui/monitor/connections_view.h"
#include "app/ui/monitor/entry_texts.h"
#include "app/ui/monitor/ports_view.h"
#include "app/ui/monitor/programs_view.h"
#include "app/ui/monitor/traffic_chart.h"

namespace kest {

MonitorTick::MonitorTick(DriverLink& link, Views views)
    : link_(link), views_(views), processCounter_([] { return CountProcesses(); }) {}

void MonitorTick::Tick(int pageOnView) {
  if (running_) return;
  running_ = true;
  // Cleared however the tick ends, so one bad tick never stops the ones after it.
  struct ClearFlag {
    bool& flag;
    ~ClearFlag() { flag = false; }
  } clear{running_};
  RunTick(pageOnView);
}

void MonitorTick::RunTick(int pageOnView) {
  const ConnectionQuery counts = link_.QueryConnections();
  if (!counts.countsReceived) return;
  listedCount_ = counts.counts.listed;

  std::array<std::byte, pylo::kTrafficSize> bytes{};
  if (!link_.GetTrafficCounters(bytes)) return;
  const auto record = DecodeTrafficRecord(bytes);
  if (!record) return;

  const TrafficDeltas deltas = ComputeDeltas(previous_, *record, tickCount_);
  previous_ = *record;
  if (views_.chart) views_.chart->Advance(tickCount_, deltas.received);
  ++tickCount_;

  switch (pageOnView) {
    case kStatusPage:
      ShowStatus(deltas);
      break;
    case kProgramsPage:
      if (views_.programs) views_.programs->Refresh(FetchEntries());
      break;
    case kPortsPage:
      if (views_.ports) views_.ports->Refresh(FetchEntries());
      break;
    case kConnectionsPage:
      if (views_.connections) views_.connections->Refresh(FetchEntries());
      break;
    case kSharesPage:
      if (sharesRefresh_) sharesRefresh_();
      break;
    default:
      break;
  }
}

void MonitorTick::ShowStatus(TrafficDeltas deltas) {
  if (!views_.figures) return;
  views_.figures->ShowDateTime(QDateTime::currentDateTime());
  views_.figures->ShowTraffic(previous_, deltas);
  // A failed second counts request keeps the counts shown before.
  if (const ConnectionQuery counts = link_.QueryConnections(); counts.countsReceived)
    views_.figures->ShowCounts(counts.counts);
  views_.figures->ShowProcessCount(processCounter_ ? processCounter_() : 0);
}

std::vector<pylo::ConnectionEntry> MonitorTick::FetchEntries() {
  // The count is the daemon's word: no more room than one reply can fill. The counts leave
  // TCP listeners out, so the room also holds as many as the last listing brought. Zeroed each
  // time, so nothing of an earlier listing is ever taken for this one.
  constexpr std::size_t kMostInReply = kMaxReplySize / pylo::kConnectionEntrySize;
  const std::size_t room =
      std::min<std::size_t>(std::size_t{listedCount_} + listenersSeen_, kMostInReply) +
      kListingRoom;
  table_.assign(room, pylo::ConnectionEntry{});
  const ConnectionQuery listing = link_.QueryAllConnections(table_);
  std::vector<pylo::ConnectionEntry> entries;
  entries.reserve(listing.records);
  listenersSeen_ = 0;
  for (std::size_t i = 0; i < listing.records; ++i) {
    pylo::ConnectionEntry entry = table_[i];
    if (entry.state == kUnplacedState) continue;
    if (IsTcpListener(entry)) {
      ++listenersSeen_;
      ShowAsListeningEndpoint(entry);
    }
    entries.push_back(entry);
  }
  return entries;
}

bool IsTcpListener(const pylo::ConnectionEntry& entry) {
  return entry.isAddress == 1 && entry.transport == pylo::kTransportTcp;
}

void ShowAsListeningEndpoint(pylo::ConnectionEntry& entry) {
  entry.state = 0;
  entry.remoteAddress = 0;
  entry.remotePort = 0;
}

}  // namespace kest
