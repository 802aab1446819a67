// The verdict on a program's network request: application rules first, then the packet
// rules marked as program-level.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "driver/logic/app_rule_set.h"
#include "driver/logic/connection_entry.h"
#include "driver/logic/event_queue.h"
#include "driver/logic/filter_state.h"
#include "driver/logic/packet_rule_store.h"
#include "driver/logic/spin_lock.h"

namespace pylo {

enum RequestKind : std::uint32_t {
  kRequestReceive = 1,
  kRequestSend = 2,
  kRequestConnect = 4,
  kRequestAccept = 8,
  kRequestOpen = 16,
};

// Flags of verdicts that application rules make: a copy, and from an application rule.
inline constexpr std::uint32_t kVerdictFlagCopy = 0x20;
inline constexpr std::uint32_t kVerdictFlagAppRule = 0x40;

// What a deciding rule tells the request side, for its question or its log.
struct RequestVerdict {
  std::uint32_t action = 0;
  std::uint32_t ruleId = 0;
  std::uint32_t flags = 0;
};

struct RequestDecision {
  std::uint32_t action = kActionPass;     // RuleAction
  std::optional<RequestVerdict> verdict;  // none when no rule decided
};

// Who asks: the requester's endpoint, and its owner's image path when one was read.
struct Requester {
  const ConnectionEntry& entry;
  std::optional<std::string_view> imagePath;
};

class RequestJudge {
 public:
  RequestJudge(AppRuleStore& appRules, PacketRuleStore& packetRules, const FilterModeState& mode,
               FilterCounters& counters, EventQueue& events);

  // `length` is the request's data length (bytes sent or available); it only goes into logs.
  RequestDecision JudgeRequest(const Requester& requester, std::uint32_t kind,
                               std::uint32_t length);
  // The same under the request lock, for the requests that take it.
  RequestDecision JudgeRequestLocked(const Requester& requester, std::uint32_t kind,
                                     std::uint32_t length);

 private:
  std::optional<RequestVerdict> AppRuleStep(const Requester& requester, std::uint32_t kind);
  std::optional<RequestVerdict> ProgramLevelStep(const Requester& requester, std::uint32_t kind,
                                                 std::uint32_t length);
  void LogRequest(const ConnectionEntry& entry, std::uint32_t kind, std::uint32_t length,
                  const PacketRule& rule, std::uint32_t action);

  AppRuleStore& appRules_;
  PacketRuleStore& packetRules_;
  const FilterModeState& mode_;
  FilterCounters& counters_;
  EventQueue& events_;
  SpinLock requestLock_;
};

}  // namespace pylo
