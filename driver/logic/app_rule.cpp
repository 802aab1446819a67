/*
 * Reads and writes AppRule records field by field through ByteReader and ByteWriter, in the packed
 * order that app_rule.h asserts: six 32-bit fields, the IP section, the TCP section, the UDP
 * section, then 32 reserved bytes. Each function returns false at the first read or write that
 * fails. Fields taken before that point may already be stored, so a rule can be left partly
 * filled. ReadAppRuleSetHeader only decodes the 24 header bytes; AppRuleSet::FromBlock then checks
 * their ranges.
 */
#include "driver/logic/app_rule.h"

namespace pylo {
namespace {

// The IP section is its kinds, then the local and then the remote address spec: 4 + 9 + 9 = 22
// bytes, as the header asserts.
bool ReadIpSection(ByteReader& reader, AppRuleIpSection& section) {
  std::uint32_t kinds = 0;
  if (!reader.U32(kinds)) return false;
  section.kinds = kinds;
  return ReadMatchSpec(reader, section.localAddress) &&
         ReadMatchSpec(reader, section.remoteAddress);
}

// The order here, local address, local port, remote address, remote port, must match the asserted
// offsets; the section comes to 40 bytes.
bool ReadPortSection(ByteReader& reader, AppRulePortSection& section) {
  std::uint32_t kinds = 0;
  if (!reader.U32(kinds)) return false;
  section.kinds = kinds;
  return ReadMatchSpec(reader, section.localAddress) && ReadMatchSpec(reader, section.localPort) &&
         ReadMatchSpec(reader, section.remoteAddress) && ReadMatchSpec(reader, section.remotePort);
}

// This mirrors ReadPortSection; WriteAppRule writes the IP section inline.
bool WritePortSection(ByteWriter& writer, const AppRulePortSection& section) {
  return writer.U32(section.kinds) && WriteMatchSpec(writer, section.localAddress) &&
         WriteMatchSpec(writer, section.localPort) &&
         WriteMatchSpec(writer, section.remoteAddress) &&
         WriteMatchSpec(writer, section.remotePort);
}

}  // namespace

// The six leading fields go through a local array, so input that runs short there leaves them in
// `rule` as they were. The sections after them are read straight into `rule`.
bool ReadAppRule(ByteReader& reader, AppRule& rule) {
  std::uint32_t fields[6] = {};
  for (auto& field : fields)
    if (!reader.U32(field)) return false;
  rule.ruleId = fields[0];
  rule.pathOffset = fields[1];
  rule.matchAction = fields[2];
  rule.defaultAction = fields[3];
  rule.flags = fields[4];
  rule.access = fields[5];
  // The reserved bytes are copied unchanged, so a read followed by a write gives back the same 158
  // bytes.
  return ReadIpSection(reader, rule.ip) && ReadPortSection(reader, rule.tcp) &&
         ReadPortSection(reader, rule.udp) &&
         reader.Bytes(std::as_writable_bytes(std::span(rule.reserved)));
}

// This writes in exactly the order ReadAppRule reads, 158 bytes in all; a writer with less room
// fails and keeps failing.
bool WriteAppRule(ByteWriter& writer, const AppRule& rule) {
  return writer.U32(rule.ruleId) && writer.U32(rule.pathOffset) && writer.U32(rule.matchAction) &&
         writer.U32(rule.defaultAction) && writer.U32(rule.flags) && writer.U32(rule.access) &&
         writer.U32(rule.ip.kinds) && WriteMatchSpec(writer, rule.ip.localAddress) &&
         WriteMatchSpec(writer, rule.ip.remoteAddress) && WritePortSection(writer, rule.tcp) &&
         WritePortSection(writer, rule.udp) &&
         writer.Bytes(std::as_bytes(std::span(rule.reserved)));
}

// The header is assigned only after all six reads succeed, so a block shorter than 24 bytes leaves
// it untouched.
bool ReadAppRuleSetHeader(ByteReader& reader, AppRuleSetHeader& header) {
  std::uint32_t fields[6] = {};
  for (auto& field : fields)
    if (!reader.U32(field)) return false;
  header = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
  return true;
}

}  // namespace pylo
