/*
 * Pulls the fields a verdict needs out of a raw IPv4 packet and sorts them by direction.
 * ReadIpv4Packet checks the length once, for the 20-byte header plus the transport bytes its
 * protocol needs, so each later load is in bounds and is dereferenced without a check.
 * OrientPacket then maps source and destination to local and remote.
 */
#include "driver/logic/ipv4_packet.h"

namespace pylo {
namespace {

// These are the bytes needed behind the IP header. TCP needs 14, up to and including the flags
// byte at 13; UDP needs 4 for both ports; ICMP needs 2 for type and code. Any other protocol reads
// none.
std::size_t TransportBytesRead(std::uint8_t protocol) {
  switch (protocol) {
    case kIpProtoTcp:
      return kTcpFlagsAt + 1;
    case kIpProtoUdp:
      return 4;
    case kIpProtoIcmp:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

std::optional<Ipv4PacketFacts> ReadIpv4Packet(ByteSpan packet) {
  if (packet.size() < kIpHeaderSize) return std::nullopt;
  Ipv4PacketFacts facts;
  facts.protocol = *LoadLe<std::uint8_t>(packet, kIpProtocolAt);
  // For example, a 30-byte TCP packet is rejected because it needs 34, while a 24-byte UDP packet
  // is accepted because it needs exactly 24.
  if (packet.size() < kIpHeaderSize + TransportBytesRead(facts.protocol)) return std::nullopt;
  // Total length is big-endian on the wire; a little-endian load followed by a byte swap gives its
  // value. Addresses and ports are left as stored.
  facts.totalLength = __builtin_bswap16(*LoadLe<std::uint16_t>(packet, kIpTotalLengthAt));
  facts.source = *LoadLe<std::uint32_t>(packet, kIpSourceAt);
  facts.destination = *LoadLe<std::uint32_t>(packet, kIpDestinationAt);
  const ByteSpan transport = packet.subspan(kIpHeaderSize);
  switch (facts.protocol) {
    case kIpProtoTcp:
      facts.tcpFlags = *LoadLe<std::uint8_t>(transport, kTcpFlagsAt);
      // TCP ports sit at the same offsets as UDP ports, so after reading the flags TCP falls
      // through to read them.
      [[fallthrough]];
    case kIpProtoUdp:
      facts.sourcePort = *LoadLe<std::uint16_t>(transport, kSourcePortAt);
      facts.destinationPort = *LoadLe<std::uint16_t>(transport, kDestinationPortAt);
      break;
    case kIpProtoIcmp:
      facts.icmpType = *LoadLe<std::uint8_t>(transport, kIcmpTypeAt);
      facts.icmpCode = *LoadLe<std::uint8_t>(transport, kIcmpCodeAt);
      break;
    default:
      break;
  }
  return facts;
}

EndpointFacts OrientPacket(const Ipv4PacketFacts& packet, PacketDirection direction) {
  const bool received = direction == PacketDirection::kReceived;
  EndpointFacts facts;
  facts.localAddress = received ? packet.destination : packet.source;
  facts.remoteAddress = received ? packet.source : packet.destination;
  facts.localPort = received ? packet.destinationPort : packet.sourcePort;
  facts.remotePort = received ? packet.sourcePort : packet.destinationPort;
  facts.icmpType = packet.icmpType;
  facts.icmpCode = packet.icmpCode;
  return facts;
}

}  // namespace pylo
