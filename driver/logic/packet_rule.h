// The packet rule records as they cross between the desktop program and the daemon.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "driver/logic/byte_io.h"

namespace pylo {

// Protocol numbers of packet rules and of their tables.
enum class RuleProtocol : std::uint32_t { kIp = 0, kIcmp = 1, kIgmp = 2, kTcp = 3, kUdp = 4 };
inline constexpr std::size_t kRuleProtocolCount = 5;

enum RuleAction : std::uint32_t {
  kActionPass = 0,
  kActionBlock = 1,
  kActionAsk = 2,
  kActionLogAndGoOn = 3,
};

enum PacketRuleFlags : std::uint32_t {
  kRuleFlagLog = 1u << 0,
  kRuleFlagAlarm = 1u << 1,
  kRuleFlagProgramLevel = 1u << 2,
  kRuleFlagDisabled = 1u << 3,
};

enum PacketDirectionBits : std::uint32_t {
  kDirectionInbound = 1u << 0,
  kDirectionOutbound = 1u << 1,
  kDirectionOutboundConnect = 1u << 2,  // TCP bare SYN sent
  kDirectionInboundConnect = 1u << 3,   // TCP bare SYN received
};

enum class MatchMode : std::uint8_t { kSingle = 0, kList = 1, kRange = 2 };

#pragma pack(push, 1)

// An address or port condition. Values are kept as they lie in packets (network order).
struct MatchSpec {
  std::uint8_t mode;     // MatchMode; any other value never matches
  std::uint32_t first;   // single: the value (0 = any); list: entry count; range: upper bound
  std::uint32_t second;  // list: first pool entry (32-bit units); range: lower bound
};

struct PacketRule {
  std::uint32_t protocol;
  std::uint32_t action;
  std::uint32_t direction;  // packet direction bits, or a request kind mask for program level
  std::uint32_t flags;
  std::uint32_t ruleId;
  std::uint32_t blockedHits;
  std::uint32_t passedHits;
  MatchSpec localAddress;
  MatchSpec condition2;  // IP, ICMP: remote address; TCP, UDP: local port
  MatchSpec condition3;  // TCP, UDP: remote address; ICMP: type mask (46) and code mask (50)
  MatchSpec condition4;  // TCP, UDP: remote port
  char programName[32];
  std::uint32_t textOffset;
};

// Header of an uploaded rule block; every offset counts from the end of the header.
struct PacketRuleSetHeader {
  std::uint32_t totalSize;
  std::uint32_t refCount;
  std::uint32_t tcpTableOffset;
  std::uint32_t udpTableOffset;
  std::uint32_t ipTableOffset;
  std::uint32_t icmpTableOffset;
  std::uint32_t igmpTableOffset;
  std::uint32_t poolSize;
  std::uint32_t poolOffset;
};

#pragma pack(pop)

static_assert(sizeof(MatchSpec) == 9);
static_assert(offsetof(MatchSpec, mode) == 0 && offsetof(MatchSpec, first) == 1 &&
              offsetof(MatchSpec, second) == 5);

static_assert(sizeof(PacketRule) == 100);
static_assert(offsetof(PacketRule, protocol) == 0 && offsetof(PacketRule, action) == 4 &&
              offsetof(PacketRule, direction) == 8 && offsetof(PacketRule, flags) == 12 &&
              offsetof(PacketRule, ruleId) == 16 && offsetof(PacketRule, blockedHits) == 20 &&
              offsetof(PacketRule, passedHits) == 24 && offsetof(PacketRule, localAddress) == 28 &&
              offsetof(PacketRule, condition2) == 37 && offsetof(PacketRule, condition3) == 46 &&
              offsetof(PacketRule, condition4) == 55 && offsetof(PacketRule, programName) == 64 &&
              offsetof(PacketRule, textOffset) == 96);

static_assert(sizeof(PacketRuleSetHeader) == 36);
static_assert(offsetof(PacketRuleSetHeader, totalSize) == 0 &&
              offsetof(PacketRuleSetHeader, refCount) == 4 &&
              offsetof(PacketRuleSetHeader, tcpTableOffset) == 8 &&
              offsetof(PacketRuleSetHeader, udpTableOffset) == 12 &&
              offsetof(PacketRuleSetHeader, ipTableOffset) == 16 &&
              offsetof(PacketRuleSetHeader, icmpTableOffset) == 20 &&
              offsetof(PacketRuleSetHeader, igmpTableOffset) == 24 &&
              offsetof(PacketRuleSetHeader, poolSize) == 28 &&
              offsetof(PacketRuleSetHeader, poolOffset) == 32);

inline constexpr std::size_t kPacketRuleSize = sizeof(PacketRule);
inline constexpr std::size_t kRuleSetHeaderSize = sizeof(PacketRuleSetHeader);

// The ICMP masks share the bytes of the third condition.
inline constexpr std::size_t kIcmpTypesOffset = 46;
inline constexpr std::size_t kIcmpCodesOffset = 50;

// The ICMP type and code masks, stored over the third condition's bytes.
std::uint32_t IcmpTypes(const PacketRule& rule);
std::uint32_t IcmpCodes(const PacketRule& rule);

bool ReadMatchSpec(ByteReader& reader, MatchSpec& condition);
bool WriteMatchSpec(ByteWriter& writer, const MatchSpec& condition);
bool ReadPacketRule(ByteReader& reader, PacketRule& rule);
bool WritePacketRule(ByteWriter& writer, const PacketRule& rule);
bool ReadRuleSetHeader(ByteReader& reader, PacketRuleSetHeader& header);
bool WriteRuleSetHeader(ByteWriter& writer, const PacketRuleSetHeader& header);

std::optional<PacketRule> DecodePacketRule(ByteSpan bytes);
std::array<std::byte, kPacketRuleSize> EncodePacketRule(const PacketRule& rule);

}  // namespace pylo
