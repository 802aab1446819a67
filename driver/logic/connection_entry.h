// The endpoint record: who opened a socket, its addresses, state and traffic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "driver/logic/byte_io.h"

namespace pylo {

enum EndpointTransport : std::uint32_t {
  kTransportRawIp = 0,
  kTransportTcp = 1,
  kTransportUdp = 2,
};

inline constexpr std::size_t kProcessNameSize = 26;
inline constexpr std::size_t kEventHandlerSlots = 11;

#pragma pack(push, 1)

// Fields that name objects inside the daemon (ImagePath, AssociatedAddress, Next) carry a
// non-zero handle or 0 and mean nothing outside it; no pointer ever crosses.
struct ConnectionEntry {
  char processName[kProcessNameSize];  // NUL-terminated unless all 26 bytes are used
  std::uint8_t nameValid;
  std::uint32_t imagePath;  // non-zero when the daemon holds the owner's image path
  std::uint8_t reserved;
  std::uint32_t state;  // TCP state 0-11 as last listed; 0 until listed
  std::uint32_t processId;
  std::uint32_t localAddress;  // addresses and ports in network order
  std::uint32_t remoteAddress;
  std::uint16_t localPort;
  std::uint16_t remotePort;
  std::uint32_t bytesSent;  // wrap at 2^32
  std::uint32_t bytesReceived;
  std::uint32_t transport;  // EndpointTransport
  std::uint32_t isAddress;  // 1: listener or datagram socket; 0: connection
  std::uint32_t associatedAddress;
  std::uint32_t key;  // the socket's inode; unique in the table
  std::uint32_t eventHandlers[kEventHandlerSlots];
  std::uint32_t eventContexts[kEventHandlerSlots];
  std::uint32_t connectionContext;
  std::uint32_t next;
};

#pragma pack(pop)

static_assert(sizeof(ConnectionEntry) == 172);
static_assert(
    offsetof(ConnectionEntry, processName) == 0 && offsetof(ConnectionEntry, nameValid) == 26 &&
    offsetof(ConnectionEntry, imagePath) == 27 && offsetof(ConnectionEntry, reserved) == 31 &&
    offsetof(ConnectionEntry, state) == 32 && offsetof(ConnectionEntry, processId) == 36 &&
    offsetof(ConnectionEntry, localAddress) == 40 &&
    offsetof(ConnectionEntry, remoteAddress) == 44 && offsetof(ConnectionEntry, localPort) == 48 &&
    offsetof(ConnectionEntry, remotePort) == 50 && offsetof(ConnectionEntry, bytesSent) == 52 &&
    offsetof(ConnectionEntry, bytesReceived) == 56 && offsetof(ConnectionEntry, transport) == 60 &&
    offsetof(ConnectionEntry, isAddress) == 64 &&
    offsetof(ConnectionEntry, associatedAddress) == 68 && offsetof(ConnectionEntry, key) == 72 &&
    offsetof(ConnectionEntry, eventHandlers) == 76 &&
    offsetof(ConnectionEntry, eventContexts) == 120 &&
    offsetof(ConnectionEntry, connectionContext) == 164 && offsetof(ConnectionEntry, next) == 168);

inline constexpr std::size_t kConnectionEntrySize = sizeof(ConnectionEntry);

bool WriteConnectionEntry(ByteWriter& writer, const ConnectionEntry& entry);
std::array<std::byte, kConnectionEntrySize> EncodeConnectionEntry(const ConnectionEntry& entry);
std::optional<ConnectionEntry> DecodeConnectionEntry(ByteSpan bytes);

// The process name up to its NUL, at most 26 bytes.
std::string_view ProcessNameOf(const ConnectionEntry& entry);
// Stores `name` cut to 26 bytes, NUL-terminated when shorter.
void SetProcessName(ConnectionEntry& entry, std::string_view name);

}  // namespace pylo
