#include "driver/linux/packet_path.h"

#include <linux/netfilter.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace pylo {
namespace {

constexpr std::uint16_t kEtherTypeIpv6 = 0x86DD;

}  // namespace

PacketPath::PacketPath(DriverCore& core, TransportRequests& requests,
                       std::uint32_t loopbackInterface)
    : core_(core), requests_(requests), loopbackInterface_(loopbackInterface) {}

Verdict PacketPath::Decide(const QueuedPacket& packet) {
  if (packet.protocol == kEtherTypeIpv6) {
    // The IPv4 rules do not judge IPv6, but "no network access" means none.
    return core_.mode.BlockAll() ? Verdict::kDrop : Verdict::kAccept;
  }
  if (packet.protocol != kEtherTypeIpv4) return Verdict::kAccept;

  const bool received = packet.hook == NF_INET_LOCAL_IN;
  if (!PassesPacketRules(packet, received)) return Verdict::kDrop;
  // Programs talk over loopback too: the request side sees every packet that got this far.
  switch (requests_.OnPacket(packet.headers, packet.length,
                             received ? PacketDirection::kReceived : PacketDirection::kSent,
                             packet.id)) {
    case PacketFate::kAccept:
      return Verdict::kAccept;
    case PacketFate::kDrop:
      return Verdict::kDrop;
    case PacketFate::kHold:
      return Verdict::kHold;
  }
  return Verdict::kAccept;
}

bool PacketPath::PassesPacketRules(const QueuedPacket& packet, bool received) {
  const std::uint32_t interface = received ? packet.inInterface : packet.outInterface;
  if (interface == loopbackInterface_) return true;

  // The inspection reads frames: put a link header carrying the IPv4 type in front.
  std::array<std::byte, kLinkHeaderSize + NetfilterQueue::kCopyRange> frame{};
  frame[12] = std::byte{0x08};
  const std::size_t copied = std::min(packet.headers.size(), frame.size() - kLinkHeaderSize);
  if (copied != 0) std::memcpy(frame.data() + kLinkHeaderSize, packet.headers.data(), copied);
  return core_.inspector.InspectFrame(
      ByteSpan(frame).first(kLinkHeaderSize + copied), packet.length + kLinkHeaderSize,
      received ? PacketDirection::kReceived : PacketDirection::kSent);
}

}  // namespace pylo
