// What happens to one queued packet: the packet verdict for IPv4 frames off the machine's
// adapters, then the verdict on the program's request the packet stands for; the block-all
// rule for IPv6.
#pragma once

#include <cstdint>

#include "driver/linux/netfilter_queue.h"
#include "driver/logic/driver_core.h"
#include "driver/logic/transport_requests.h"

namespace pylo {

class PacketPath {
 public:
  // `loopbackInterface` is the index of "lo": its packets are not adapter frames, so the
  // packet rules and counters leave them alone.
  PacketPath(DriverCore& core, TransportRequests& requests, std::uint32_t loopbackInterface);

  Verdict Decide(const QueuedPacket& packet);

 private:
  bool PassesPacketRules(const QueuedPacket& packet, bool received);

  DriverCore& core_;
  TransportRequests& requests_;
  std::uint32_t loopbackInterface_;
};

}  // namespace pylo
