// One condition of a rule to and from the texts of its page. A condition is a MatchSpec with
// the values of its list beside it (the rule item's list for that condition).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ui/editor/rule_summary.h"
#include "driver/logic/packet_rule.h"

namespace kest {

// The condition's old list and bounds are released first. A list of one item is stored as that
// single value, two or more as a list, none as any. A single value, range or subnet whose boxes
// both read 0 is any; a range is put in order and a subnet becomes the range it spans. Text
// that cannot be read counts as 0.
void StoreAddressSection(const AddressSectionText& text, pylo::MatchSpec& condition,
                         std::vector<std::uint32_t>& values);
void StorePortSection(const PortSectionText& text, pylo::MatchSpec& condition,
                      std::vector<std::uint32_t>& values);
// The checked local addresses: one is a single value, more a list, none (or `specified`
// off) any.
void StoreLocalAddresses(bool specified, const std::vector<std::string>& checked,
                         pylo::MatchSpec& condition, std::vector<std::uint32_t>& values);

// What a page shows for a stored condition. Only the boxes the mode uses carry text: any
// empties the first box, a single value fills it, a range fills both.
AddressSectionText ShowAddressSection(const pylo::MatchSpec& condition,
                                      const std::vector<std::uint32_t>& values);
PortSectionText ShowPortSection(const pylo::MatchSpec& condition,
                                const std::vector<std::uint32_t>& values);

// The stored local addresses to tick among the machine's own: none for any or a range.
struct LocalAddressChoice {
  bool specified = false;
  std::vector<std::string> addresses;
};
LocalAddressChoice ShowLocalAddresses(const pylo::MatchSpec& condition,
                                      const std::vector<std::uint32_t>& values);

// The ICMP type and code masks share the third condition's bytes; its last byte is kept.
void SetIcmpMasks(pylo::PacketRule& rule, std::uint32_t types, std::uint32_t codes);

}  // namespace kest
