/*
 * Decides one IPv4 packet against the packet rule tables. JudgePacket parses the packet, pins the
 * current rule set and builds one Context. It scans the IP table under the IP lock. Only when no
 * IP rule decides does the packet go to its protocol's table, under that protocol's lock.
 * ScanTable walks a table in order, logs matches whose rule asks for it, and stops at the first
 * action that is not log-and-go-on. Apply turns that decision into pass or drop and counts the
 * hit. Outside rules mode the tables are skipped, but TCP and UDP byte counts still grow.
 */
#include "driver/logic/packet_judge.h"

#include <mutex>

namespace pylo {

struct PacketJudge::Context {
  const PacketRuleSet* set;  // null when rules are not consulted
  Ipv4PacketFacts packet;
  MatchFacts endpoints;  // as they lie in the packet (`stored`) and as numbers
  std::uint32_t directionMask;
  PacketDirection direction;
  std::uint32_t length;
};

namespace {

// The direction bits a rule needs one of to judge the packet: a rule for both directions has
// either.
std::uint32_t DirectionMask(const Ipv4PacketFacts& packet, PacketDirection direction) {
  // A received bare SYN gives inbound plus inbound-connect, so a rule for inbound connects matches
  // it; a received ACK gives inbound only.
  const bool received = direction == PacketDirection::kReceived;
  std::uint32_t mask = received ? kDirectionInbound : kDirectionOutbound;
  if (IsBareSyn(packet)) mask |= received ? kDirectionInboundConnect : kDirectionOutboundConnect;
  return mask;
}

std::uint32_t LogDirectionCode(const Ipv4PacketFacts& packet, PacketDirection direction) {
  const bool received = direction == PacketDirection::kReceived;
  // A bare SYN is logged with a connect code (8 in, 4 out); any other packet gets 1 or 2.
  if (IsBareSyn(packet)) return received ? kLogDirectionConnectIn : kLogDirectionConnectOut;
  return received ? kLogDirectionIn : kLogDirectionOut;
}

}  // namespace

PacketJudge::PacketJudge(PacketRuleStore& rules, const FilterModeState& mode,
                         FilterCounters& counters, EventQueue& events)
    : rules_(rules), mode_(mode), counters_(counters), events_(events) {}

bool PacketJudge::JudgePacket(ByteSpan packet, std::uint32_t length, PacketDirection direction) {
  // Block-all drops every packet before any parsing or counting, short ones included.
  if (mode_.BlockAll()) return false;
  const auto facts = ReadIpv4Packet(packet);
  // A packet too short to read passes.
  if (!facts) return true;

  // Held for the whole verdict, so verdicts run one at a time.
  std::lock_guard ipLock(ipLock_);
  // The whole verdict uses the set it started with, even if an upload replaces it meanwhile.
  const auto set = rules_.Acquire();
  // Outside rules mode the set is null. No rule is scanned or counted, and every packet that gets
  // here passes.
  const Context context{mode_.FilterMode() == kFilterRules ? set.get() : nullptr,
                        *facts,
                        MatchFacts(OrientPacket(*facts, direction)),
                        DirectionMask(*facts, direction),
                        direction,
                        length};
  if (context.set) {
    // An IP rule with any action other than log-and-go-on ends the verdict. Protocol tables are
    // not scanned and protocol byte counters do not grow.
    if (const Decision decision = ScanTable(context, RuleProtocol::kIp); decision.rule)
      return Apply(*context.set, decision);
  }
  switch (facts->protocol) {
    case kIpProtoTcp:
      return ProtocolStep(context, RuleProtocol::kTcp, tcpLock_);
    case kIpProtoUdp:
      return ProtocolStep(context, RuleProtocol::kUdp, udpLock_);
    case kIpProtoIcmp:
      return ProtocolStep(context, RuleProtocol::kIcmp, icmpLock_);
    case kIpProtoIgmp:
      return ProtocolStep(context, RuleProtocol::kIgmp, igmpLock_);
    default:
      // Protocols without a table pass and are not counted.
      return true;
  }
}

bool PacketJudge::ProtocolStep(const Context& context, RuleProtocol table, SpinLock& lock) {
  std::lock_guard protocolLock(lock);
  // A scan that finds no deciding rule yields a decision with no rule, which Apply passes.
  const bool pass = context.set ? Apply(*context.set, ScanTable(context, table)) : true;
  if (!pass) return false;
  const bool sent = context.direction == PacketDirection::kSent;
  // Only passed packets add to the byte counters, by the length given to JudgePacket.
  if (table == RuleProtocol::kTcp)
    Bump(sent ? counters_.tcpBytesSent : counters_.tcpBytesReceived, std::uint64_t{context.length});
  else if (table == RuleProtocol::kUdp)
    Bump(sent ? counters_.udpBytesSent : counters_.udpBytesReceived, std::uint64_t{context.length});
  return true;
}

PacketJudge::Decision PacketJudge::ScanTable(const Context& context, RuleProtocol table) {
  const auto pool = context.set->Pool();
  for (const CompiledRule& compiled : context.set->PacketLevelRules(table)) {
    const PacketRule& rule = *compiled.rule;
    // A rule applies only when its direction bits share one with the packet's mask and its
    // conditions hold against the endpoints, read with the set's pool.
    if ((compiled.direction & context.directionMask) == 0 ||
        !Holds(compiled, context.endpoints, pool))
      continue;
    const std::uint32_t action = context.set->ActionOf(rule);
    // Any matching rule with the log flag is logged before its action is applied, including
    // log-and-go-on rules. The hit counts logged are therefore those before this match.
    if (rule.flags & kRuleFlagLog) LogMatch(context, table, rule, action);
    // Log-and-go-on keeps the scan going; any other action becomes the decision.
    if (action != kActionLogAndGoOn) return {&rule, action};
  }
  return {};
}

bool PacketJudge::Apply(const PacketRuleSet& set, const Decision& decision) {
  if (!decision.rule) return true;
  switch (decision.action) {
    case kActionBlock:
      set.CountBlocked(*decision.rule);
      Bump(counters_.totalBlocked, 1u);
      return false;
    case kActionPass:
      set.CountPassed(*decision.rule);
      Bump(counters_.totalPassed, 1u);
      return true;
    default:
      return true;  // only program-level judging can ask
  }
}

void PacketJudge::LogMatch(const Context& context, RuleProtocol table, const PacketRule& rule,
                           std::uint32_t action) {
  auto event = events_.NewEvent();
  // When no event can be allocated, the packet is still judged, just without a log.
  if (!event) return;
  FilterEvent& record = event->record;
  record.kind = kEventPacketLog;
  // The logged length is the IP header's total length, not the length passed in.
  record.length = context.packet.totalLength;
  record.ruleProtocolOrId = rule.protocol;
  record.actionOrRequestKind = action;
  record.directionOrVerdict = LogDirectionCode(context.packet, context.direction);
  record.ruleFlags = rule.flags;

  using packet_log::kDetails;
  const HitCounts hits = context.set->HitsOf(rule);
  // The stored endpoints are the raw values as they lie in the packet, not the numeric forms.
  const EndpointFacts& ends = context.endpoints.stored;
  StoreDetail(record, kDetails + offsetof(PacketLogDetails, ruleId), rule.ruleId);
  StoreDetail(record, kDetails + offsetof(PacketLogDetails, blockedHitsBefore), hits.blocked);
  StoreDetail(record, kDetails + offsetof(PacketLogDetails, passedHitsBefore), hits.passed);
  StoreDetail(record, kDetails + offsetof(PacketLogDetails, localAddress), ends.localAddress);
  // Offsets follow the table the rule came from, not the packet's protocol. A TCP packet matched
  // by an IP-table rule logs only its remote address at 52.
  switch (table) {
    case RuleProtocol::kIp:
    case RuleProtocol::kIgmp:
      StoreDetail(record, packet_log::kIpRemoteAddress, ends.remoteAddress);
      break;
    case RuleProtocol::kTcp:
    case RuleProtocol::kUdp:
      StoreDetail(record, packet_log::kLocalPort, ends.localPort);
      StoreDetail(record, packet_log::kPortRemoteAddress, ends.remoteAddress);
      StoreDetail(record, packet_log::kRemotePort, ends.remotePort);
      break;
    case RuleProtocol::kIcmp:
      StoreDetail(record, packet_log::kIcmpRemoteAddress, ends.remoteAddress);
      // Type and code are each widened to 4 bytes, at offsets 56 and 60.
      StoreDetail(record, packet_log::kIcmpType, std::uint32_t{ends.icmpType});
      StoreDetail(record, packet_log::kIcmpCode, std::uint32_t{ends.icmpCode});
      break;
  }
  // When 200 records are already queued, the record stays in `event` and is freed on return; a
  // packet log needs no answer.
  events_.QueueEvent(event);
}

}  // namespace pylo
