// What the rule list pages do to the two lists, apart from any window: grouping the packet
// rules by protocol, moving a rule one place, and finding a program's rule.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/link/rule_lists.h"

namespace kest {

enum class RuleMove { kUp, kDown };

// Puts the packet rules in the order the upload lays out the daemon's tables: IP, ICMP,
// IGMP, TCP, UDP, each group keeping its own order. A rule of any other protocol number is
// kept, after UDP, rather than lost.
void GroupByProtocol(std::vector<PacketRuleItem>& rules);

// The index `selected` trades places with when moved, or nothing when that move is not
// allowed: there is no neighbour that way, nothing is selected (-1) or the list has a single
// rule. Packet rules move only within their protocol group, since the upload groups them
// anyway and the page would otherwise show an order the daemon does not use.
std::optional<std::size_t> AppMoveTarget(std::size_t count, int selected, RuleMove move);
std::optional<std::size_t> PacketMoveTarget(std::span<const PacketRuleItem> rules, int selected,
                                            RuleMove move);

// Moves rule `selected` one place when the move is allowed; the rule's new index, or nothing
// with the list unchanged.
std::optional<std::size_t> MoveAppRule(std::vector<AppRuleItem>& rules, int selected,
                                       RuleMove move);
std::optional<std::size_t> MovePacketRule(std::vector<PacketRuleItem>& rules, int selected,
                                          RuleMove move);

// The first rule whose program path equals `path` exactly.
std::optional<std::size_t> FindAppRule(std::span<const AppRuleItem> rules, std::string_view path);

// An application rule's row is marked when the rule lets the program through: a simple rule
// when it allows raw IP, TCP or UDP, a detailed one (as the rule editor leaves it) when it
// passes what it matches.
bool AppRuleMarked(const AppRuleItem& rule);
// A mark makes the rule a simple one that passes everything (action 0, Access exactly 7); no
// mark blocks everything (action 1, Access 0). Detailed and ask bits go either way.
void ApplyAppRuleMark(AppRuleItem& rule, bool marked);
// A rule back from the rule editor becomes a detailed rule over all three transports, so that
// the daemon decides by the actions, kinds and conditions the editor shows.
void MakeDetailedAppRule(AppRuleItem& rule);

// A packet rule's row is marked while the rule is enabled.
bool PacketRuleMarked(const PacketRuleItem& rule);
void ApplyPacketRuleMark(PacketRuleItem& rule, bool marked);
// "IP", "ICMP", "IGMP", "TCP" or "UDP"; empty for any other number.
std::string ProtocolName(std::uint32_t protocol);

// A RuleId that no rule of the list carries, for a new packet rule: log records and questions
// name their rule by it.
std::uint32_t UnusedPacketRuleId(std::span<const PacketRuleItem> rules);

}  // namespace kest
