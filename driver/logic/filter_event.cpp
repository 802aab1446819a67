/*
 * Turns a FilterEvent into its 220-byte wire form and back, one field at a time through ByteWriter
 * and ByteReader rather than by copying the packed struct. Encoding puts zeros in place of the
 * last 12 bytes, and decoding skips them, so the three daemon-side fields of a decoded record stay
 * zero.
 */
#include "driver/logic/filter_event.h"

namespace pylo {

bool WriteFilterEvent(ByteWriter& writer, const FilterEvent& record) {
  // The field order follows the packed offsets: 8 bytes, then seven u32s up to offset 36, then 172
  // detail bytes up to 208, then 12 zeros, 220 bytes in all. The && chain stops at the first write
  // that does not fit.
  return writer.S64(record.timeStamp) && writer.U32(record.kind) && writer.U32(record.answer) &&
         writer.U32(record.length) && writer.U32(record.ruleProtocolOrId) &&
         writer.U32(record.actionOrRequestKind) && writer.U32(record.directionOrVerdict) &&
         writer.U32(record.ruleFlags) && writer.Bytes(std::as_bytes(std::span(record.details))) &&
         writer.Zeros(12);  // never hand out what the daemon keeps for itself
}

std::array<std::byte, kFilterEventSize> EncodeFilterEvent(const FilterEvent& record) {
  // The buffer is exactly kFilterEventSize, so every write fits and the result of WriteFilterEvent
  // is not checked.
  std::array<std::byte, kFilterEventSize> bytes{};
  ByteWriter writer(bytes);
  WriteFilterEvent(writer, record);
  return bytes;
}

// A span shorter than 220 bytes gives nothing; reading never goes past byte 220 of a longer span.
std::optional<FilterEvent> DecodeFilterEvent(ByteSpan bytes) {
  ByteReader reader(bytes);
  FilterEvent record{};
  std::int64_t timeStamp = 0;
  // The seven u32s are collected here and copied into the record only after every read has
  // succeeded.
  std::uint32_t fields[7] = {};
  if (!reader.S64(timeStamp)) return std::nullopt;
  for (auto& field : fields)
    if (!reader.U32(field)) return std::nullopt;
  // The daemon never reads the private tail of a record that comes back.
  if (!(reader.Bytes(std::as_writable_bytes(std::span(record.details))) && reader.Skip(12)))
    return std::nullopt;
  record.timeStamp = timeStamp;
  record.kind = fields[0];
  record.answer = fields[1];
  record.length = fields[2];
  record.ruleProtocolOrId = fields[3];
  record.actionOrRequestKind = fields[4];
  record.directionOrVerdict = fields[5];
  record.ruleFlags = fields[6];
  return record;
}

}  // namespace pylo
