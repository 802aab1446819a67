// The verdict on one IPv4 packet against the packet rule tables.
#pragma once

#include <array>
#include <cstdint>

#include "driver/logic/byte_io.h"
#include "driver/logic/event_queue.h"
#include "driver/logic/filter_state.h"
#include "driver/logic/ipv4_packet.h"
#include "driver/logic/packet_rule_store.h"
#include "driver/logic/spin_lock.h"

namespace pylo {

class PacketJudge {
 public:
  PacketJudge(PacketRuleStore& rules, const FilterModeState& mode, FilterCounters& counters,
              EventQueue& events);

  // True to pass, false to drop. `packet` holds at least the headers the verdict reads (it may
  // be a prefix of the packet); `length` is the whole packet's length without the link header.
  // A packet too short for those headers passes unjudged.
  bool JudgePacket(ByteSpan packet, std::uint32_t length, PacketDirection direction);

 private:
  struct Decision {
    const PacketRule* rule = nullptr;
    std::uint32_t action = 0;
  };
  struct Context;

  bool ProtocolStep(const Context& context, RuleProtocol table, SpinLock& lock);
  Decision ScanTable(const Context& context, RuleProtocol table);
  bool Apply(const PacketRuleSet& set, const Decision& decision);
  void LogMatch(const Context& context, RuleProtocol table, const PacketRule& rule,
                std::uint32_t action);

  PacketRuleStore& rules_;
  const FilterModeState& mode_;
  FilterCounters& counters_;
  EventQueue& events_;

  // One lock per judging step; a protocol lock is only ever taken under the IP lock.
  SpinLock ipLock_;
  SpinLock tcpLock_;
  SpinLock udpLock_;
  SpinLock icmpLock_;
  SpinLock igmpLock_;
};

}  // namespace pylo
