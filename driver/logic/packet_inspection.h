// From a link-layer frame, however it arrives, to the packet verdict; keeps the frame counters.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "driver/logic/byte_io.h"
#include "driver/logic/ipv4_packet.h"
#include "driver/logic/packet_judge.h"

namespace pylo {

inline constexpr std::size_t kLinkHeaderSize = 14;
inline constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
inline constexpr std::size_t kReceiveBufferSize = 65552;

// One piece of a sent or received packet's buffer chain. A piece whose address cannot be
// obtained still counts in the packet's length, but the copy stops there.
struct PacketBuffer {
  ByteSpan bytes;
  bool mapped = true;
};

// The adapter's transfer of an indicated packet's data into the receive buffer: the bytes
// transferred when it completes at once, nothing when it is pending or fails.
using TransferData = std::function<std::optional<std::size_t>(MutableByteSpan receiveBuffer)>;

struct FrameCounters {
  std::uint64_t bytesSent = 0;
  std::uint64_t bytesReceived = 0;
  std::uint32_t ipv4Frames = 0;
  std::uint32_t transfers = 0;
  std::uint32_t unjudgedIndications = 0;
};

class PacketInspector {
 public:
  explicit PacketInspector(PacketJudge& judge);

  // `frame` may hold only the frame's first bytes; `frameLength` is the whole frame's.
  bool InspectFrame(ByteSpan frame, std::uint32_t frameLength, PacketDirection direction);

  // A packet given as a chain of buffers, with an optional prefix in front (a link header
  // that the chain lacks).
  bool InspectPacket(std::span<const PacketBuffer> chain, PacketDirection direction,
                     ByteSpan prefix = {});

  // A received frame indicated as its link header plus data still held by the adapter. An
  // empty `transfer` means no adapter side was recorded for the binding.
  bool InspectIndication(const TransferData& transfer, ByteSpan header, std::uint32_t packetSize);

  FrameCounters Counters() const;

 private:
  bool InspectPieces(ByteSpan prefix, std::span<const PacketBuffer> chain,
                     std::uint64_t frameLength, PacketDirection direction);

  PacketJudge& judge_;

  std::atomic<std::uint64_t> bytesSent_{0};
  std::atomic<std::uint64_t> bytesReceived_{0};
  std::atomic<std::uint32_t> ipv4Frames_{0};
  std::atomic<std::uint32_t> transfers_{0};
  std::atomic<std::uint32_t> unjudgedIndications_{0};

  std::mutex receiveMutex_;  // one indication at a time transfers into and reads the buffer
  std::vector<std::byte> receiveBuffer_;
};

}  // namespace pylo
