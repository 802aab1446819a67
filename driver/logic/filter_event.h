// The fixed-size record of the event queue: packet logs, questions and request logs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "driver/logic/byte_io.h"

namespace pylo {

enum EventKind : std::uint32_t {
  kEventPacketLog = 1,
  kEventQuestion = 2,
  kEventRequestLog = 3,
};

enum QueryAnswer : std::uint32_t {
  kAnswerAllowOnce = 0,
  kAnswerDenyOnce = 1,
  kAnswerAllowAlways = 2,
  kAnswerDenyAlways = 3,
};

// Direction codes of packet log records.
enum PacketLogDirection : std::uint32_t {
  kLogDirectionIn = 1,
  kLogDirectionOut = 2,
  kLogDirectionConnectOut = 4,
  kLogDirectionConnectIn = 8,
};

inline constexpr std::size_t kEventDetailsSize = 172;

#pragma pack(push, 1)

struct FilterEvent {
  std::int64_t timeStamp;             // local time, 100 ns since 1601; a question's identity
  std::uint32_t kind;                 // EventKind
  std::uint32_t answer;               // questions coming back: QueryAnswer
  std::uint32_t length;               // kind 1: IP total length; kind 3: request data length
  std::uint32_t ruleProtocolOrId;     // kind 1: rule's Protocol; kinds 2, 3: deciding RuleId
  std::uint32_t actionOrRequestKind;  // kind 1: rule's Action; kinds 2, 3: the RequestKind
  std::uint32_t directionOrVerdict;   // kind 1: direction code; 2: Action; 3: Action or verdict
  std::uint32_t ruleFlags;
  std::uint8_t details[kEventDetailsSize];  // kind 1: packet details; 2, 3: ConnectionEntry copy
  std::uint32_t resumeRoutine;  // 208-219 mean nothing outside the daemon and go out as zeros
  std::uint32_t resumeContext;
  std::uint32_t queueLink;
};

// The start of a kind-1 record's details; what follows depends on the rule's protocol.
struct PacketLogDetails {
  std::uint32_t ruleId;
  std::uint32_t blockedHitsBefore;
  std::uint32_t passedHitsBefore;
  std::uint32_t localAddress;
};

#pragma pack(pop)

static_assert(sizeof(FilterEvent) == 220);
static_assert(offsetof(FilterEvent, timeStamp) == 0 && offsetof(FilterEvent, kind) == 8 &&
              offsetof(FilterEvent, answer) == 12 && offsetof(FilterEvent, length) == 16 &&
              offsetof(FilterEvent, ruleProtocolOrId) == 20 &&
              offsetof(FilterEvent, actionOrRequestKind) == 24 &&
              offsetof(FilterEvent, directionOrVerdict) == 28 &&
              offsetof(FilterEvent, ruleFlags) == 32 && offsetof(FilterEvent, details) == 36 &&
              offsetof(FilterEvent, resumeRoutine) == 208 &&
              offsetof(FilterEvent, resumeContext) == 212 &&
              offsetof(FilterEvent, queueLink) == 216);

static_assert(sizeof(PacketLogDetails) == 16);
static_assert(offsetof(PacketLogDetails, ruleId) == 0 &&
              offsetof(PacketLogDetails, blockedHitsBefore) == 4 &&
              offsetof(PacketLogDetails, passedHitsBefore) == 8 &&
              offsetof(PacketLogDetails, localAddress) == 12);

inline constexpr std::size_t kFilterEventSize = sizeof(FilterEvent);

// Offsets within a kind-1 record of the fields behind the local address.
namespace packet_log {
inline constexpr std::size_t kDetails = offsetof(FilterEvent, details);
inline constexpr std::size_t kIpRemoteAddress = 52;  // IP and IGMP rules
inline constexpr std::size_t kLocalPort = 52;        // TCP and UDP rules: u16
inline constexpr std::size_t kPortRemoteAddress = 54;
inline constexpr std::size_t kRemotePort = 58;  // u16
inline constexpr std::size_t kIcmpRemoteAddress = 52;
inline constexpr std::size_t kIcmpType = 56;
inline constexpr std::size_t kIcmpCode = 60;
}  // namespace packet_log

// Puts a value into the details at its offset within the record.
template <typename T>
void StoreDetail(FilterEvent& record, std::size_t recordOffset, T value) {
  StoreLe<T>(std::as_writable_bytes(std::span(record.details)), recordOffset - packet_log::kDetails,
             value);
}

std::array<std::byte, kFilterEventSize> EncodeFilterEvent(const FilterEvent& record);
std::optional<FilterEvent> DecodeFilterEvent(ByteSpan bytes);
bool WriteFilterEvent(ByteWriter& writer, const FilterEvent& record);

}  // namespace pylo
