// The fields of an IPv4 packet that a verdict reads, taken out once with bounds checks.
#pragma once

#include <cstdint>
#include <optional>

#include "driver/logic/byte_io.h"
#include "driver/logic/rule_matching.h"

namespace pylo {

enum class PacketDirection : std::uint32_t { kReceived = 0, kSent = 1 };

enum IpProtocolNumber : std::uint8_t {
  kIpProtoIcmp = 1,
  kIpProtoIgmp = 2,
  kIpProtoTcp = 6,
  kIpProtoUdp = 17,
};

struct Ipv4PacketFacts {
  std::uint8_t protocol = 0;
  std::uint16_t totalLength = 0;  // host order
  std::uint32_t source = 0;       // addresses and ports as they lie in the packet
  std::uint32_t destination = 0;
  std::uint16_t sourcePort = 0;
  std::uint16_t destinationPort = 0;
  std::uint8_t tcpFlags = 0;
  std::uint8_t icmpType = 0;
  std::uint8_t icmpCode = 0;
};

// The transport header is read at byte 20 whatever the header length says; a packet too short
// for the 20-byte header and the 14 TCP, 4 UDP or 2 ICMP bytes behind it gives nothing.
std::optional<Ipv4PacketFacts> ReadIpv4Packet(ByteSpan packet);

// Local and remote follow the direction: a received packet's local address is its destination.
EndpointFacts OrientPacket(const Ipv4PacketFacts& packet, PacketDirection direction);

// A TCP packet whose flags, ACK and the rest clear, are SYN alone.
inline bool IsBareSyn(const Ipv4PacketFacts& packet) {
  return packet.protocol == kIpProtoTcp && (packet.tcpFlags & 0x3F) == 0x02;
}

}  // namespace pylo
