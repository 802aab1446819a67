/*
 * Converts the packed 172-byte endpoint record to and from its wire bytes, and reads or sets its
 * fixed-size process name. Writing goes field by field in declaration order, so the stream matches
 * the packed offsets checked in the header. Decoding reads in the same order into locals and fills
 * the record only at the end.
 */
#include "driver/logic/connection_entry.h"

#include <algorithm>
#include <cstring>

namespace pylo {

bool WriteConnectionEntry(ByteWriter& writer, const ConnectionEntry& entry) {
  // Chained with && so the first failed write skips the rest. The order must follow the struct
  // offsets, e.g. the four-byte imagePath at 27 right after the one-byte nameValid at 26.
  bool ok = writer.Chars(entry.processName) && writer.U8(entry.nameValid) &&
            writer.U32(entry.imagePath) && writer.U8(entry.reserved) && writer.U32(entry.state) &&
            writer.U32(entry.processId) && writer.U32(entry.localAddress) &&
            writer.U32(entry.remoteAddress) && writer.U16(entry.localPort) &&
            writer.U16(entry.remotePort) && writer.U32(entry.bytesSent) &&
            writer.U32(entry.bytesReceived) && writer.U32(entry.transport) &&
            writer.U32(entry.isAddress) && writer.U32(entry.associatedAddress) &&
            writer.U32(entry.key);
  // Both arrays go out whole, 11 words each, ending at offset 164 where connectionContext belongs.
  for (std::size_t i = 0; ok && i < kEventHandlerSlots; ++i)
    ok = writer.U32(entry.eventHandlers[i]);
  for (std::size_t i = 0; ok && i < kEventHandlerSlots; ++i)
    ok = writer.U32(entry.eventContexts[i]);
  return ok && writer.U32(entry.connectionContext) && writer.U32(entry.next);
}

std::array<std::byte, kConnectionEntrySize> EncodeConnectionEntry(const ConnectionEntry& entry) {
  // Zeroed first, so bytes a write leaves untouched read as 0. The buffer is exactly one record,
  // and the writer's result is not looked at.
  std::array<std::byte, kConnectionEntrySize> bytes{};
  ByteWriter writer(bytes);
  WriteConnectionEntry(writer, entry);
  return bytes;
}

std::optional<ConnectionEntry> DecodeConnectionEntry(ByteSpan bytes) {
  ByteReader reader(bytes);
  ConnectionEntry entry{};
  std::uint8_t nameValid = 0, reserved = 0;
  std::uint16_t localPort = 0, remotePort = 0;
  std::uint32_t imagePath = 0, words[10] = {}, handlers[kEventHandlerSlots] = {},
                contexts[kEventHandlerSlots] = {}, connectionContext = 0, next = 0;
  // Input too short for the name and the leading byte fields gives no record; the last two reads
  // are checked as well.
  if (!(reader.Chars(entry.processName) && reader.U8(nameValid) && reader.U32(imagePath) &&
        reader.U8(reserved)))
    return std::nullopt;
  // state, processId, localAddress, remoteAddress
  for (int i = 0; i < 4; ++i) reader.U32(words[i]);
  reader.U16(localPort);
  reader.U16(remotePort);
  // bytesSent, bytesReceived, transport, isAddress, associatedAddress, key
  for (int i = 4; i < 10; ++i) reader.U32(words[i]);
  for (auto& handler : handlers) reader.U32(handler);
  for (auto& context : contexts) reader.U32(context);
  if (!(reader.U32(connectionContext) && reader.U32(next))) return std::nullopt;
  // The record is filled only after every read, so a failed decode hands back nothing rather than
  // a partly set entry.
  entry.nameValid = nameValid;
  entry.imagePath = imagePath;
  entry.reserved = reserved;
  entry.state = words[0];
  entry.processId = words[1];
  entry.localAddress = words[2];
  entry.remoteAddress = words[3];
  entry.localPort = localPort;
  entry.remotePort = remotePort;
  entry.bytesSent = words[4];
  entry.bytesReceived = words[5];
  entry.transport = words[6];
  entry.isAddress = words[7];
  entry.associatedAddress = words[8];
  entry.key = words[9];
  std::memcpy(entry.eventHandlers, handlers,
              sizeof handlers);  // the packed arrays may be unaligned
  std::memcpy(entry.eventContexts, contexts, sizeof contexts);
  entry.connectionContext = connectionContext;
  entry.next = next;
  return entry;
}

std::string_view ProcessNameOf(const ConnectionEntry& entry) {
  // Only the 26 bytes are searched, so a name filling them all has no NUL and comes back whole;
  // "svchost" followed by zeros gives length 7.
  const char* end = std::find(entry.processName, entry.processName + kProcessNameSize, '\0');
  return std::string_view(entry.processName, static_cast<std::size_t>(end - entry.processName));
}

void SetProcessName(ConnectionEntry& entry, std::string_view name) {
  // Zeroing first clears the tail of an older, longer name. A 30-byte name keeps its first 26
  // bytes and has no NUL.
  std::memset(entry.processName, 0, kProcessNameSize);
  std::memcpy(entry.processName, name.data(), std::min(name.size(), kProcessNameSize));
}

}  // namespace pylo
