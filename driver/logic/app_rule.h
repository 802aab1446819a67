// The application rule records as they cross between the desktop program and the daemon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "driver/logic/byte_io.h"
#include "driver/logic/packet_rule.h"

namespace pylo {

// Bits of AppRule::flags. Of these, the shown code tests only Disabled: BuildIndex leaves rules
// with that bit out of both lookup indexes.
enum AppRuleFlags : std::uint32_t {
  kAppRuleFlagLog = 1u << 0,
  kAppRuleFlagAlarm = 1u << 1,
  kAppRuleFlagDisabled = 1u << 3,
};

enum AppRuleAccess : std::uint32_t {
  kAccessRawIp = 1u << 0,
  kAccessTcp = 1u << 1,
  kAccessUdp = 1u << 2,
  kAccessDetailed = 1u << 4,
  kAccessAsk = 1u << 5,
};

#pragma pack(push, 1)

// A section of a detailed rule: which request kinds it covers and the peers it names.
struct AppRuleIpSection {
  std::uint32_t kinds;
  MatchSpec localAddress;
  MatchSpec remoteAddress;
};

// The TCP and UDP sections share this layout. Each MatchSpec takes 9 bytes, so the section is 4 +
// 4 × 9 = 40 bytes.
struct AppRulePortSection {
  std::uint32_t kinds;
  MatchSpec localAddress;
  MatchSpec localPort;
  MatchSpec remoteAddress;
  MatchSpec remotePort;
};

// A rule exactly as it lies in the block. Packing removes padding, so sizeof matches the 158 bytes
// that ReadAppRule consumes.
struct AppRule {
  std::uint32_t ruleId;
  std::uint32_t pathOffset;  // byte offset of the program's NUL-terminated path in the pool
  std::uint32_t matchAction;
  std::uint32_t defaultAction;
  std::uint32_t flags;
  std::uint32_t access;
  AppRuleIpSection ip;
  AppRulePortSection tcp;
  AppRulePortSection udp;
  std::uint8_t reserved[32];  // the desktop program's
};

// The rule block's header. FromBlock requires totalSize to lie between 24 and the block length. It
// also requires the pool and the rule array to fit in the body after the header.
struct AppRuleSetHeader {
  std::uint32_t totalSize;
  std::uint32_t refCount;
  std::uint32_t ruleCount;
  std::uint32_t rulesOffset;  // offsets count from the end of the header
  std::uint32_t poolSize;
  std::uint32_t poolOffset;
};

#pragma pack(pop)

// These asserts pin the packed layout. Any field added, moved or resized changes a number here and
// stops the build. For example, tcp starts at 46 = 24 + 22, right after the IP section.
static_assert(sizeof(AppRuleIpSection) == 22 && sizeof(AppRulePortSection) == 40);
static_assert(sizeof(AppRule) == 158);
static_assert(offsetof(AppRule, ruleId) == 0 && offsetof(AppRule, pathOffset) == 4 &&
              offsetof(AppRule, matchAction) == 8 && offsetof(AppRule, defaultAction) == 12 &&
              offsetof(AppRule, flags) == 16 && offsetof(AppRule, access) == 20 &&
              offsetof(AppRule, ip) + offsetof(AppRuleIpSection, kinds) == 24 &&
              offsetof(AppRule, ip) + offsetof(AppRuleIpSection, localAddress) == 28 &&
              offsetof(AppRule, ip) + offsetof(AppRuleIpSection, remoteAddress) == 37 &&
              offsetof(AppRule, tcp) + offsetof(AppRulePortSection, kinds) == 46 &&
              offsetof(AppRule, tcp) + offsetof(AppRulePortSection, localAddress) == 50 &&
              offsetof(AppRule, tcp) + offsetof(AppRulePortSection, localPort) == 59 &&
              offsetof(AppRule, tcp) + offsetof(AppRulePortSection, remoteAddress) == 68 &&
              offsetof(AppRule, tcp) + offsetof(AppRulePortSection, remotePort) == 77 &&
              offsetof(AppRule, udp) + offsetof(AppRulePortSection, kinds) == 86 &&
              offsetof(AppRule, udp) + offsetof(AppRulePortSection, localAddress) == 90 &&
              offsetof(AppRule, udp) + offsetof(AppRulePortSection, localPort) == 99 &&
              offsetof(AppRule, udp) + offsetof(AppRulePortSection, remoteAddress) == 108 &&
              offsetof(AppRule, udp) + offsetof(AppRulePortSection, remotePort) == 117 &&
              offsetof(AppRule, reserved) == 126);

// Six 32-bit fields with no padding.
static_assert(sizeof(AppRuleSetHeader) == 24);
static_assert(offsetof(AppRuleSetHeader, totalSize) == 0 &&
              offsetof(AppRuleSetHeader, refCount) == 4 &&
              offsetof(AppRuleSetHeader, ruleCount) == 8 &&
              offsetof(AppRuleSetHeader, rulesOffset) == 12 &&
              offsetof(AppRuleSetHeader, poolSize) == 16 &&
              offsetof(AppRuleSetHeader, poolOffset) == 20);

// FromBlock uses these sizes: kAppRuleSize bounds ruleCount, and kAppRuleSetHeaderSize marks where
// the body starts.
inline constexpr std::size_t kAppRuleSize = sizeof(AppRule);
inline constexpr std::size_t kAppRuleSetHeaderSize = sizeof(AppRuleSetHeader);

bool ReadAppRule(ByteReader& reader, AppRule& rule);
bool WriteAppRule(ByteWriter& writer, const AppRule& rule);
bool ReadAppRuleSetHeader(ByteReader& reader, AppRuleSetHeader& header);

// Calls `visit` on every condition of the rule that can hold a list.
template <typename Rule, typename Visit>
void ForEachAppCondition(Rule& rule, Visit visit) {
  // Ten conditions are visited: the two IP addresses, then four for each port section. The kinds
  // fields are not visited. `Rule` is deduced, so const and mutable rules both work.
  visit(rule.ip.localAddress);
  visit(rule.ip.remoteAddress);
  // The pointer list visits TCP before UDP.
  for (auto* section : {&rule.tcp, &rule.udp}) {
    visit(section->localAddress);
    visit(section->localPort);
    visit(section->remoteAddress);
    visit(section->remotePort);
  }
}

}  // namespace pylo
