// The fields of an IPv4 packet that a verdict reads, taken out once with bounds checks.
#pragma once

#include <cstddef>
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

// Where the fields lie: in the IPv4 header, and in a TCP or UDP header from its start.
inline constexpr std::size_t kIpVersionAndLengthAt = 0;  // version high nibble, words low
inline constexpr std::size_t kIpTotalLengthAt = 2;
inline constexpr std::size_t kIpProtocolAt = 9;
inline constexpr std::size_t kIpSourceAt = 12;
inline constexpr std::size_t kIpDestinationAt = 16;
inline constexpr std::size_t kIpHeaderSize = 20;  // without options
inline constexpr std::size_t kSourcePortAt = 0;
inline constexpr std::size_t kDestinationPortAt = 2;
inline constexpr std::size_t kTcpSequenceAt = 4;
inline constexpr std::size_t kTcpDataOffsetAt = 12;  // header words in the high nibble
inline constexpr std::size_t kTcpFlagsAt = 13;
inline constexpr std::size_t kUdpHeaderSize = 8;
inline constexpr std::size_t kIcmpTypeAt = 0;
inline constexpr std::size_t kIcmpCodeAt = 1;

// SYN alone: ACK and the other flags clear. A connection's first segment.
inline bool IsBareSynFlags(std::uint8_t tcpFlags) { return (tcpFlags & 0x3F) == 0x02; }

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

// The packet rules read the transport header at byte 20 whatever the header length says (the
// request side reads it where the header length puts it); a packet too short
// for the 20-byte header and the 14 TCP, 4 UDP or 2 ICMP bytes behind it gives nothing.
std::optional<Ipv4PacketFacts> ReadIpv4Packet(ByteSpan packet);

// Local and remote follow the direction: a received packet's local address is its destination.
EndpointFacts OrientPacket(const Ipv4PacketFacts& packet, PacketDirection direction);

inline bool IsBareSyn(const Ipv4PacketFacts& packet) {
  return packet.protocol == kIpProtoTcp && IsBareSynFlags(packet.tcpFlags);
}

}  // namespace pylo
