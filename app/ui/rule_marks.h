// A rule list row's check mark and what it means for its rule.
#pragma once

#include <string>

#include "app/link/rule_lists.h"

namespace kest {

// An application rule's row is marked when the rule lets raw IP, TCP or UDP through.
bool AppRuleMarked(const AppRuleItem& rule);
// A mark makes the rule pass everything (action 0, Access exactly 7); no mark blocks it
// (action 1, Access 0). Detailed and ask bits go either way.
void ApplyAppRuleMark(AppRuleItem& rule, bool marked);

// A packet rule's row is marked while the rule is enabled.
bool PacketRuleMarked(const PacketRuleItem& rule);
void ApplyPacketRuleMark(PacketRuleItem& rule, bool marked);

// The memo line under page 2's list that names the rule's protocol, before translation of
// its last word: "TCP" and then "协议".
std::string ProtocolName(std::uint32_t protocol);

}  // namespace kest
