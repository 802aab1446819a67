/*
 * Reads and writes packet rules, their four conditions and the rule-set header through ByteReader
 * and ByteWriter in a fixed field order. It also splits an ICMP rule's third condition into type
 * and code values. Each reader stops at the first field that does not fit and returns false,
 * keeping whatever it had already stored. Each writer follows its reader field by field, so the
 * two must change together.
 */
#include "driver/logic/packet_rule.h"

namespace pylo {

// Bytes 46-49 are the mode byte and the low three bytes of `first`; bytes 50-53 are the high
// byte of `first` and the low three bytes of `second`.
std::uint32_t IcmpTypes(const PacketRule& rule) {
  // Rebuilds the 4 bytes at 46-49: mode becomes the low byte, and the low three bytes of first
  // follow while its high byte is shifted out. For example, mode 0x03 and first 0x44332211 give
  // 0x33221103.
  return rule.condition3.mode | (rule.condition3.first << 8);
}

std::uint32_t IcmpCodes(const PacketRule& rule) {
  // The high byte of first becomes the low byte, and the low three bytes of second follow. For
  // example, first 0x44332211 and second 0x88776655 give 0x77665544.
  return (rule.condition3.first >> 24) | (rule.condition3.second << 8);
}

bool ReadMatchSpec(ByteReader& reader, MatchSpec& condition) {
  std::uint8_t mode = 0;
  std::uint32_t first = 0, second = 0;
  // Each condition takes 9 bytes: a 1-byte mode and then two u32s. If a read falls short, the
  // condition keeps its old values.
  if (!(reader.U8(mode) && reader.U32(first) && reader.U32(second))) return false;
  condition.mode = mode;
  condition.first = first;
  condition.second = second;
  return true;
}

bool WriteMatchSpec(ByteWriter& writer, const MatchSpec& condition) {
  return writer.U8(condition.mode) && writer.U32(condition.first) && writer.U32(condition.second);
}

bool ReadPacketRule(ByteReader& reader, PacketRule& rule) {
  // The leading seven u32s (28 bytes) are collected first, so a short read there leaves the rule
  // untouched.
  std::uint32_t fields[7] = {};
  for (auto& field : fields)
    if (!reader.U32(field)) return false;
  rule.protocol = fields[0];
  rule.action = fields[1];
  rule.direction = fields[2];
  rule.flags = fields[3];
  rule.ruleId = fields[4];
  rule.blockedHits = fields[5];
  rule.passedHits = fields[6];
  std::uint32_t textOffset = 0;
  if (!(ReadMatchSpec(reader, rule.localAddress) && ReadMatchSpec(reader, rule.condition2) &&
        ReadMatchSpec(reader, rule.condition3) && ReadMatchSpec(reader, rule.condition4) &&
        reader.Chars(rule.programName) && reader.U32(textOffset)))
    return false;
  // The text offset is the last field; it is stored only once every other read has succeeded.
  rule.textOffset = textOffset;
  return true;
}

bool WritePacketRule(ByteWriter& writer, const PacketRule& rule) {
  return writer.U32(rule.protocol) && writer.U32(rule.action) && writer.U32(rule.direction) &&
         writer.U32(rule.flags) && writer.U32(rule.ruleId) && writer.U32(rule.blockedHits) &&
         writer.U32(rule.passedHits) && WriteMatchSpec(writer, rule.localAddress) &&
         WriteMatchSpec(writer, rule.condition2) && WriteMatchSpec(writer, rule.condition3) &&
         WriteMatchSpec(writer, rule.condition4) && writer.Chars(rule.programName) &&
         writer.U32(rule.textOffset);
}

bool ReadRuleSetHeader(ByteReader& reader, PacketRuleSetHeader& header) {
  std::uint32_t fields[9] = {};
  for (auto& field : fields)
    if (!reader.U32(field)) return false;
  // The nine u32s map onto the header in declaration order: total size, ref count, five table
  // offsets, then pool size and pool offset.
  header = {fields[0], fields[1], fields[2], fields[3], fields[4],
            fields[5], fields[6], fields[7], fields[8]};
  return true;
}

bool WriteRuleSetHeader(ByteWriter& writer, const PacketRuleSetHeader& header) {
  return writer.U32(header.totalSize) && writer.U32(header.refCount) &&
         writer.U32(header.tcpTableOffset) && writer.U32(header.udpTableOffset) &&
         writer.U32(header.ipTableOffset) && writer.U32(header.icmpTableOffset) &&
         writer.U32(header.igmpTableOffset) && writer.U32(header.poolSize) &&
         writer.U32(header.poolOffset);
}

std::optional<PacketRule> DecodePacketRule(ByteSpan bytes) {
  ByteReader reader(bytes);
  PacketRule rule{};
  // A span too short for a whole rule gives nothing.
  if (!ReadPacketRule(reader, rule)) return std::nullopt;
  return rule;
}

std::array<std::byte, kPacketRuleSize> EncodePacketRule(const PacketRule& rule) {
  // A failed write is ignored here; any byte the writer did not reach stays zero.
  std::array<std::byte, kPacketRuleSize> bytes{};
  ByteWriter writer(bytes);
  WritePacketRule(writer, rule);
  return bytes;
}

}  // namespace pylo
