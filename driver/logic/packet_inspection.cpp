/*
 * Brings every way a frame can arrive down to a single call of PacketJudge::JudgePacket.
 * InspectPieces gathers a prefix and a buffer chain into a fixed copy of the frame's first 48
 * bytes. Indicated frames are first transferred into the shared receive buffer under a mutex.
 * InspectFrame lets frames that are not IPv4, or too short, pass uncounted; for the rest it counts
 * bytes and frames and strips the link header before judging. Whatever the code cannot look at
 * passes.
 */
#include "driver/logic/packet_inspection.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pylo {
namespace {

// The verdict reads the 20-byte IP header and at most 14 transport bytes behind it, so only
// that much of a frame is copied; lengths stay those of the whole frame.
constexpr std::size_t kInspectedBytes = kLinkHeaderSize + 20 + 14;

// The first bytes of a frame gathered from its pieces, without allocating.
class FrameHead {
 public:
  // Copies only what still fits; after the head is full, later pieces add nothing, so size_ never
  // goes past 48.
  void Append(ByteSpan piece) {
    const std::size_t count = std::min(piece.size(), bytes_.size() - size_);
    if (count != 0) std::memcpy(bytes_.data() + size_, piece.data(), count);
    size_ += count;
  }
  bool Full() const { return size_ == bytes_.size(); }
  ByteSpan Bytes() const { return ByteSpan(bytes_).first(size_); }

 private:
  std::array<std::byte, kInspectedBytes> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace

PacketInspector::PacketInspector(PacketJudge& judge)
    : judge_(judge), receiveBuffer_(kReceiveBufferSize) {}

bool PacketInspector::InspectFrame(ByteSpan frame, std::uint32_t frameLength,
                                   PacketDirection direction) {
  // Frames shorter than a link header pass uncounted. So do frames whose EtherType at bytes 12-13
  // is not 0x0800 or was not copied.
  if (frameLength < kLinkHeaderSize) return true;
  const auto etherType = LoadLe<std::uint16_t>(frame, 12);
  if (!etherType || __builtin_bswap16(*etherType) != kEtherTypeIpv4) return true;

  // The byte counters take the whole frame length, link header included, not only the copied head.
  Bump(direction == PacketDirection::kSent ? bytesSent_ : bytesReceived_,
       std::uint64_t{frameLength});
  Bump(ipv4Frames_, 1u);
  // The judge gets the length without the link header: a 1514-byte frame is judged as a 1500-byte
  // packet.
  return judge_.JudgePacket(frame.subspan(kLinkHeaderSize), frameLength - kLinkHeaderSize,
                            direction);
}

bool PacketInspector::InspectPacket(std::span<const PacketBuffer> chain, PacketDirection direction,
                                    ByteSpan prefix) {
  // Unmapped pieces count toward the total, so the frame length covers the whole packet even when
  // the copy stops early.
  std::uint64_t total = prefix.size();
  for (const PacketBuffer& piece : chain) total += piece.bytes.size();
  return InspectPieces(prefix, chain, total, direction);
}

bool PacketInspector::InspectIndication(const TransferData& transfer, ByteSpan header,
                                        std::uint32_t packetSize) {
  // With no adapter side the frame passes, counted as unjudged.
  if (!transfer) {
    Bump(unjudgedIndications_, 1u);
    return true;
  }
  // A packet larger than 65552 bytes passes without being transferred or counted.
  if (packetSize > receiveBuffer_.size()) return true;  // more than the buffer can take

  // The lock covers both the transfer and the copy out of the shared buffer during judging.
  std::lock_guard lock(receiveMutex_);
  const MutableByteSpan destination = MutableByteSpan(receiveBuffer_).first(packetSize);
  const auto transferred = transfer(destination);
  if (!transferred) return true;
  Bump(transfers_, 1u);
  // The reported count is capped at the requested size, so the span cannot grow past it. The frame
  // length still uses packetSize.
  const PacketBuffer data{ByteSpan(destination).first(std::min(*transferred, destination.size()))};
  return InspectPieces(header, std::span(&data, 1), std::uint64_t{header.size()} + packetSize,
                       PacketDirection::kReceived);
}

bool PacketInspector::InspectPieces(ByteSpan prefix, std::span<const PacketBuffer> chain,
                                    std::uint64_t frameLength, PacketDirection direction) {
  // Runts pass unjudged. So do lengths that do not fit in the 32 bits InspectFrame takes.
  if (frameLength < kLinkHeaderSize || frameLength > UINT32_MAX) return true;
  FrameHead head;
  head.Append(prefix);
  for (const PacketBuffer& piece : chain) {
    // The copy stops at the first unmapped piece, because bytes appended after a gap would sit at
    // the wrong offsets.
    if (!piece.mapped || head.Full()) break;
    head.Append(piece.bytes);
  }
  return InspectFrame(head.Bytes(), static_cast<std::uint32_t>(frameLength), direction);
}

FrameCounters PacketInspector::Counters() const {
  return {Read(bytesSent_), Read(bytesReceived_), Read(ipv4Frames_), Read(transfers_),
          Read(unjudgedIndications_)};
}

}  // namespace pylo
