// The packet filter's pieces wired together as the daemon wires them, with a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/logic/app_rule_set.h"
#include "driver/logic/event_queue.h"
#include "driver/logic/filter_event.h"
#include "driver/logic/filter_state.h"
#include "driver/logic/packet_inspection.h"
#include "driver/logic/packet_judge.h"
#include "driver/logic/packet_rule_store.h"
#include "driver/logic/request_judge.h"
#include "tests/driver/logic/fixtures.h"

namespace pylo::testing {

// Members are built in declaration order, and later ones take references to earlier ones. Keep the
// clock, counters, rules and queue ahead of the judges that use them.
struct FilterHarness {
  SteppingClock clock;
  FilterModeState mode;
  FilterCounters counters;
  PacketRuleStore rules;
  // The queue gets the rule store so that remembering answers can rewrite asking rules.
  EventQueue events{clock, counters, rules};
  PacketJudge judge{rules, mode, counters, events};
  PacketInspector inspector{judge};
  AppRuleStore appRules;
  RequestJudge requests{appRules, rules, mode, counters, events};

  // Starts in kFilterRules mode unless told otherwise.
  explicit FilterHarness(std::uint32_t filterMode = kFilterRules) {
    mode.SetFilterMode(filterMode);
  }

  bool Upload(const BlockTables& tables) { return rules.ReplacePacketRules(DesktopBlock(tables)); }

  bool Received(const FrameSpec& condition) {
    const Bytes frame = Frame(condition);
    return inspector.InspectFrame(frame, static_cast<std::uint32_t>(frame.size()),
                                  PacketDirection::kReceived);
  }
  bool Sent(const FrameSpec& condition) {
    const Bytes frame = Frame(condition);
    return inspector.InspectFrame(frame, static_cast<std::uint32_t>(frame.size()),
                                  PacketDirection::kSent);
  }

  // Every queued record, fetched the way the desktop program fetches them.
  std::vector<Bytes> Fetch() {
    Bytes out(8192);
    std::vector<Bytes> records;
    const std::size_t returned = events.FetchEvents(out);
    // The length field counts bytes, so dividing by 220 gives the record count; the return value
    // must then be the header plus exactly those records.
    const std::size_t count = GetLe(out, 0, 4) / 220;
    EXPECT_EQ(returned, 4 + 220 * count);
    for (std::size_t i = 0; i < count; ++i)
      records.emplace_back(out.begin() + 4 + 220 * i, out.begin() + 4 + 220 * (i + 1));
    return records;
  }

  HitCounts Hits(std::uint32_t ruleId) {
    const auto found = rules.FindPacketRule(ruleId);
    EXPECT_TRUE(found.has_value()) << "rule " << ruleId;
    // A missing rule records a test failure and yields empty counts instead of dereferencing an
    // empty result.
    return found ? found->set->HitsOf(*found->rule) : HitCounts{};
  }
};

}  // namespace pylo::testing
