// What an ICMP socket hands back after an echo request, as random bytes. The first byte picks
// the reader (datagram reply, error queue, raw packet); the next eight give the probe asked
// about (target, identifier, sequence, big-endian); for the error queue one more byte says
// how much of the rest is the payload, the remainder being the control data. Promises checked
// besides staying inside the buffers:
//  - an echo reply is only ever the target's, and its data size is what follows the header;
//  - a raw packet's answer names the packet's own source;
//  - an error-queue answer is only given for a payload that is our request with our sequence;
//  - the same bytes asked about another sequence give no answer where the sequence is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/tools/echo_reply.h"

namespace {

using kest::EchoAnswer;
using kest::EchoProbeKey;

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

void Check(bool promise) {
  if (!promise) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const std::uint8_t mode = data[0] % 3;
  EchoProbeKey key{Be32(data + 1), Be16(data + 5), Be16(data + 7), (data[0] & 0x80) != 0};
  EchoProbeKey other = key;
  other.sequence = static_cast<std::uint16_t>(key.sequence + 1);
  std::span<const std::byte> rest = std::as_bytes(std::span(data + 9, size - 9));

  if (mode == 0) {
    // The source the kernel reports: the target, or another address.
    const std::uint32_t source = (data[0] & 0x40) ? key.target : key.target ^ 1;
    const auto answer = kest::ReadDatagramReply(rest, source, key);
    if (answer) {
      Check(answer->kind == EchoAnswer::Kind::kEchoReply && answer->from == key.target &&
            source == key.target && answer->dataSize == rest.size() - kest::kIcmpHeaderSize);
      Check(!kest::ReadDatagramReply(rest, source, other));
    }
  } else if (mode == 1) {
    if (rest.empty()) return 0;
    const std::size_t payloadSize =
        std::min<std::size_t>(std::to_integer<std::size_t>(rest[0]), rest.size() - 1);
    const auto payload = rest.subspan(1, payloadSize);
    const auto control = rest.subspan(1 + payloadSize);
    const auto answer = kest::ReadErrorQueue(payload, control, key);
    if (answer) {
      Check(payload.size() >= kest::kIcmpHeaderSize &&
            std::to_integer<std::uint8_t>(payload[0]) == kest::kIcmpEchoRequest);
      Check(answer->kind != EchoAnswer::Kind::kEchoReply);
      Check(!kest::ReadErrorQueue(payload, control, other));
    }
  } else {
    const auto answer = kest::ReadRawPacket(rest, key);
    if (answer) {
      Check(rest.size() >= 28);
      const std::uint32_t source = Be32(data + 9 + 12);
      Check(answer->from == source && answer->kind != EchoAnswer::Kind::kLocalError);
      if (answer->kind == EchoAnswer::Kind::kEchoReply) Check(source == key.target);
      Check(!kest::ReadRawPacket(rest, other));
    }
  }

  // A request made here reads back as our own: its checksum sums to zero.
  const auto request = kest::EchoRequest(key.identifier, key.sequence, size % 80, data[size - 1]);
  Check(kest::InternetChecksum(request) == 0);
  return 0;
}
