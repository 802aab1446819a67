// What the rule list pages do to the two lists, apart from any window: grouping the packet
// rules by protocol, moving a rule one place, and finding a program's rule.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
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

// An application rule's row after the rule editor: marked when the rule passes on a match.
bool AppRuleMarkedAfterEdit(const AppRuleItem& rule);

}  // namespace kest
