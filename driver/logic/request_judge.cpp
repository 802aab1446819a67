/*
 * Decides a program's network request in two steps under the current filter mode. The first
 * application rule naming the program decides when one exists. Only otherwise, and only in rules
 * mode, are the program-level packet rules of the request's transport tried in order, the first
 * that holds deciding unless its action is log-and-go-on. A pass or block verdict from either step
 * bumps the global counters, while program-level rules also count and log their own hits.
 * JudgeRequestLocked wraps a whole judgement in requestLock_.
 */
#include "driver/logic/request_judge.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "driver/logic/ascii_case.h"
#include "driver/logic/rule_matching.h"

namespace pylo {
namespace {

std::string_view ProgramNameOf(const PacketRule& rule) {
  // programName need not end in a NUL: a name filling all 32 bytes is taken whole.
  const char* end = std::find(rule.programName, rule.programName + sizeof rule.programName, '\0');
  return std::string_view(rule.programName, static_cast<std::size_t>(end - rule.programName));
}

EndpointFacts FactsOf(const ConnectionEntry& entry) {
  EndpointFacts facts;
  facts.localAddress = entry.localAddress;
  facts.remoteAddress = entry.remoteAddress;
  facts.localPort = entry.localPort;
  facts.remotePort = entry.remotePort;
  return facts;
}

// The Access bit that lets a program use the transport; 0 for a transport no section covers.
std::uint32_t SectionBit(std::uint32_t transport) {
  switch (transport) {
    case kTransportRawIp:
      return kAccessRawIp;
    case kTransportTcp:
      return kAccessTcp;
    case kTransportUdp:
      return kAccessUdp;
    default:
      return 0;
  }
}

// Only raw IP, TCP and UDP requests reach program-level rules, each in the table of its own
// protocol, raw IP in the IP table.
std::optional<RuleProtocol> ProgramLevelTable(std::uint32_t transport) {
  switch (transport) {
    case kTransportRawIp:
      return RuleProtocol::kIp;
    case kTransportTcp:
      return RuleProtocol::kTcp;
    case kTransportUdp:
      return RuleProtocol::kUdp;
    default:
      return std::nullopt;
  }
}

// The raw IP section has no port conditions.
bool PortsHold(const AppRuleIpSection&, const ConnectionEntry&, std::span<const std::uint32_t>) {
  return true;
}
bool PortsHold(const AppRulePortSection& section, const ConnectionEntry& entry,
               std::span<const std::uint32_t> values) {
  // Both ports must hold, each checked against the app rule set's value list.
  return MatchPort(section.localPort, entry.localPort, values) &&
         MatchPort(section.remotePort, entry.remotePort, values);
}

// The action of a detailed rule's section for the request: MatchAction when the section covers
// the kind and every condition holds, DefaultAction otherwise.
template <typename Section>
std::uint32_t DetailedAction(const AppRule& rule, const Section& section,
                             const ConnectionEntry& entry, std::uint32_t kind,
                             std::span<const std::uint32_t> values) {
  // Short-circuits: a section that does not cover the request kind falls to DefaultAction without
  // testing addresses or ports.
  const bool holds = (section.kinds & kind) != 0 &&
                     MatchAddress(section.localAddress, entry.localAddress, values) &&
                     MatchAddress(section.remoteAddress, entry.remoteAddress, values) &&
                     PortsHold(section, entry, values);
  return holds ? rule.matchAction : rule.defaultAction;
}

}  // namespace

// Only references are kept, so the stores, mode, counters and queue must outlive the judge.
RequestJudge::RequestJudge(AppRuleStore& appRules, PacketRuleStore& packetRules,
                           const FilterModeState& mode, FilterCounters& counters,
                           EventQueue& events)
    : appRules_(appRules),
      packetRules_(packetRules),
      mode_(mode),
      counters_(counters),
      events_(events) {}

RequestDecision RequestJudge::JudgeRequestLocked(const Requester& requester, std::uint32_t kind,
                                                 std::uint32_t length) {
  // One request is judged at a time; JudgeRequest itself takes no lock.
  std::lock_guard lock(requestLock_);
  return JudgeRequest(requester, kind, length);
}

RequestDecision RequestJudge::JudgeRequest(const Requester& requester, std::uint32_t kind,
                                           std::uint32_t length) {
  // With the filter off every request gets the default-constructed decision.
  if (mode_.FilterMode() == kFilterOff) return {};
  auto verdict = AppRuleStep(requester, kind);
  if (!verdict) verdict = ProgramLevelStep(requester, kind, length);
  // Neither step decided: the default decision, counted nowhere.
  if (!verdict) return {};
  // An Ask verdict counts as neither blocked nor passed.
  if (verdict->action == kActionBlock) Bump(counters_.totalBlocked, 1u);
  if (verdict->action == kActionPass) Bump(counters_.totalPassed, 1u);
  return {verdict->action, verdict};
}

std::optional<RequestVerdict> RequestJudge::AppRuleStep(const Requester& requester,
                                                        std::uint32_t kind) {
  const auto set = appRules_.Acquire();
  if (!set) return std::nullopt;
  // The first rule naming the program decides, whether or not it covers the transport.
  const auto first = requester.imagePath ? set->FirstRuleForPath(*requester.imagePath)
                                         : set->FirstRuleForName(ProcessNameOf(requester.entry));
  // No rule names the program, by image path when one is known or else by process name, so the
  // program-level step gets its turn.
  if (!first) return std::nullopt;
  const AppRule& rule = set->Rules()[*first];
  const bool detailed = (rule.access & kAccessDetailed) != 0;
  // The verdict when the rule has no section for this transport: its DefaultAction if detailed,
  // else block; only the rule's log and alarm flags pass on, with the copy and app-rule markers
  // added.
  RequestVerdict verdict{detailed ? rule.defaultAction : kActionBlock, rule.ruleId,
                         (rule.flags & (kAppRuleFlagLog | kAppRuleFlagAlarm)) | kVerdictFlagCopy |
                             kVerdictFlagAppRule};
  const ConnectionEntry& entry = requester.entry;
  const std::uint32_t transport = entry.transport;
  const std::uint32_t sectionBit = SectionBit(transport);
  // A transport other than raw IP, TCP or UDP, or one whose Access bit the rule lacks, keeps the
  // verdict above.
  if (sectionBit == 0 || (rule.access & sectionBit) == 0) return verdict;
  if (!detailed) {
    // A plain rule covering the transport lets the request through, or asks when the rule carries
    // the ask bit.
    verdict.action = (rule.access & kAccessAsk) ? kActionAsk : kActionPass;
  } else if (transport == kTransportRawIp) {
    verdict.action = DetailedAction(rule, rule.ip, entry, kind, set->Values());
  } else {
    // Only TCP and UDP can remain here, since SectionBit is 0 for every transport but those and
    // raw IP.
    const AppRulePortSection& section = transport == kTransportTcp ? rule.tcp : rule.udp;
    verdict.action = DetailedAction(rule, section, entry, kind, set->Values());
  }
  return verdict;
}

std::optional<RequestVerdict> RequestJudge::ProgramLevelStep(const Requester& requester,
                                                             std::uint32_t kind,
                                                             std::uint32_t length) {
  // Program-level rules apply only in rules mode.
  if (mode_.FilterMode() != kFilterRules) return std::nullopt;
  const auto set = packetRules_.Acquire();
  const auto table = ProgramLevelTable(requester.entry.transport);
  if (!set || !table) return std::nullopt;
  const MatchFacts facts(FactsOf(requester.entry));
  const std::string_view processName = ProcessNameOf(requester.entry);
  for (const CompiledRule& compiled : set->ProgramLevelRules(*table)) {
    const PacketRule& rule = *compiled.rule;
    // For program-level rules `direction` holds the request kinds the rule covers.
    if (!(rule.direction & kind)) continue;
    const std::string_view programName = ProgramNameOf(rule);
    // An empty program name matches every program; otherwise the names compare without regard to
    // case.
    if (!programName.empty() && !EqualsIgnoringCase(programName, processName)) continue;
    if (!Holds(compiled, facts, set->Pool())) continue;

    // The live action, which may differ from the uploaded one once an answer is remembered.
    const std::uint32_t action = set->ActionOf(rule);
    // Ask is never logged here; a log-and-go-on rule logs only with the log flag set, then falls
    // through to the next rule.
    if (action != kActionAsk && (rule.flags & kRuleFlagLog))
      LogRequest(requester.entry, kind, length, rule, action);
    if (action == kActionLogAndGoOn) continue;
    if (action == kActionBlock) set->CountBlocked(rule);
    if (action == kActionPass) set->CountPassed(rule);
    // The rule's flags, minus the copy marker that app-rule verdicts set.
    return RequestVerdict{action, rule.ruleId, rule.flags & ~kVerdictFlagCopy};
  }
  return std::nullopt;
}

void RequestJudge::LogRequest(const ConnectionEntry& entry, std::uint32_t kind,
                              std::uint32_t length, const PacketRule& rule, std::uint32_t action) {
  auto event = events_.NewEvent();
  // With no event to be had the log entry is dropped and the judgement goes on.
  if (!event) return;
  FilterEvent& record = event->record;
  record.kind = kEventRequestLog;
  record.length = length;
  // The fields serve several event kinds; for a request log they carry the rule id, the request
  // kind and the action.
  record.ruleProtocolOrId = rule.ruleId;
  record.actionOrRequestKind = kind;
  record.directionOrVerdict = action;
  record.ruleFlags = rule.flags;
  // The requester's endpoint entry travels in encoded form in the details bytes.
  const auto bytes = EncodeConnectionEntry(entry);
  std::memcpy(record.details, bytes.data(), bytes.size());
  events_.QueueEvent(event);
}

}  // namespace pylo
