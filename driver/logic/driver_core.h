// Everything the daemon's logic keeps, wired together; the platform code feeds it packets,
// requests and control messages.
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/logic/app_rule_set.h"
#include "driver/logic/clock.h"
#include "driver/logic/endpoint_table.h"
#include "driver/logic/event_queue.h"
#include "driver/logic/filter_state.h"
#include "driver/logic/packet_inspection.h"
#include "driver/logic/packet_judge.h"
#include "driver/logic/packet_rule_store.h"
#include "driver/logic/request_judge.h"

namespace pylo {

// The figures of the statistics record that come from the platform side.
class PlatformStatistics {
 public:
  static constexpr std::uint32_t kMarkerBase = 12345;

  void CountAdapterBinding() { Bump(bindingsOrListenMarker_, 1u); }
  // A listen overwrites the bindings figure with a marker counting the listens.
  void RecordListen() {
    bindingsOrListenMarker_.store(kMarkerBase + listens_.fetch_add(1, std::memory_order_relaxed),
                                  std::memory_order_relaxed);
  }
  // A connect that could not be judged in place marks the unjudged-indications figure.
  void RecordUnjudgedConnect() {
    connectMarker_.store(kMarkerBase + unjudgedConnects_.fetch_add(1, std::memory_order_relaxed),
                         std::memory_order_relaxed);
  }
  // Packets the platform let pass without their ever being judged (an overloaded queue).
  void SetUnseenPackets(std::uint64_t count) {
    unseen_.store(static_cast<std::uint32_t>(count), std::memory_order_relaxed);
  }
  void SetStackVersion(std::uint32_t major, std::uint32_t minor) {
    major_.store(major, std::memory_order_relaxed);
    minor_.store(minor, std::memory_order_relaxed);
  }

  std::uint32_t BindingsOrListenMarker() const { return Read(bindingsOrListenMarker_); }
  std::uint32_t ConnectMarker() const { return Read(connectMarker_); }  // 0: none yet
  std::uint32_t UnseenPackets() const { return Read(unseen_); }
  std::uint32_t MajorVersion() const { return Read(major_); }
  std::uint32_t MinorVersion() const { return Read(minor_); }

 private:
  std::atomic<std::uint32_t> bindingsOrListenMarker_{0};
  std::atomic<std::uint32_t> listens_{0};
  std::atomic<std::uint32_t> connectMarker_{0};
  std::atomic<std::uint32_t> unjudgedConnects_{0};
  std::atomic<std::uint32_t> unseen_{0};
  std::atomic<std::uint32_t> major_{0};
  std::atomic<std::uint32_t> minor_{0};
};

struct DriverCore {
  DriverCore(Clock& clock, Transport& transport)
      : events(clock, counters, packetRules),
        packetJudge(packetRules, mode, counters, events),
        inspector(packetJudge),
        requestJudge(appRules, packetRules, mode, counters, events),
        endpoints(transport) {}

  FilterModeState mode;
  FilterCounters counters;
  PacketRuleStore packetRules;
  AppRuleStore appRules;
  EventQueue events;
  PacketJudge packetJudge;
  PacketInspector inspector;
  RequestJudge requestJudge;
  EndpointTable endpoints;
  PlatformStatistics platform;
};

}  // namespace pylo
