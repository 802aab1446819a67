// The rules a new program folder starts with, so that the default security level asks about
// each program's first use of the network instead of letting everything through.
#pragma once

#include <vector>

#include "app/link/rule_lists.h"

namespace kest {

// Program-level packet rules: first those that pass what the machine itself needs (its own
// loopback traffic, address configuration, name service, time), then one rule each that asks
// about a program's outgoing TCP connection and its opening of a UDP port.
std::vector<PacketRuleItem> DefaultPacketRules();

// No application rule: each program is named by the user's answers.
std::vector<AppRuleItem> DefaultAppRules();

}  // namespace kest
