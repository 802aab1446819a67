// What happens to one queued packet: the packet verdict for IPv4 frames off the machine's
// adapters, the block-all rule for IPv6.
#pragma once

#include <cstdint>

#include "driver/linux/netfilter_queue.h"
#include "driver/logic/driver_core.h"

namespace pylo {

class PacketPath {
 public:
  // `loopbackInterface` is the index of "lo": its packets are not adapter frames, so the
  // packet rules and counters leave them alone.
  PacketPath(DriverCore& core, std::uint32_t loopbackInterface);

  Verdict Decide(const QueuedPacket& packet);

 private:
  DriverCore& core_;
  std::uint32_t loopbackInterface_;
};

}  // namespace pylo
