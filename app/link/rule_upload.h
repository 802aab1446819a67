// The blocks that carry the rule lists to the daemon. The lists are only read: each rule is
// copied and the copy turned into offset form.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "app/link/rule_lists.h"
#include "driver/logic/byte_io.h"

namespace kest {

// Sends one block; the driver link's UploadAppRules or UploadPacketRules. True when the
// daemon took the request.
using UploadCall = std::function<bool(pylo::ByteSpan)>;

// Whether every rule that would be stored can be: no text holds a NUL. A packet rule of no
// protocol is never stored and is not asked.
bool AllFitOffsetForm(std::span<const AppRuleItem> rules);
bool AllFitOffsetForm(std::span<const PacketRuleItem> rules);

// The application rule set: a 24-byte header, the 158-byte rules in list order, the pool and
// one spare byte, 25 + 158·n + pool bytes. It is also the payload of "rulea.dat". Empty when
// the rules would outgrow the 32-bit sizes or a path holds a NUL.
std::vector<std::byte> BuildAppRuleBlock(std::span<const AppRuleItem> rules);

// The packet rule set: a 36-byte header, five tables in the order IP, ICMP, IGMP, TCP, UDP,
// each a count and its 100-byte rules in list order, then the pool; 56 + 100·n + pool bytes.
// A rule whose protocol is not one of the five is left out (its room stays zero). Empty when
// the rules would outgrow the 32-bit sizes or a stored rule's text holds a NUL.
std::vector<std::byte> BuildPacketRuleBlock(std::span<const PacketRuleItem> rules);

// Build the list's block and send it; the result is the sender's (false as well when the
// block could not be built). The list's lock is not held while sending.
bool UploadAppRules(const AppRuleList& list, const UploadCall& upload);
bool UploadPacketRules(const PacketRuleList& list, const UploadCall& upload);

}  // namespace kest
