/*
 * Converts the texts of an address, port or local-address page into a MatchSpec plus its side list
 * of values, and back into page texts. Each Store function first resets the condition to single
 * value 0, which stands for any, and only then writes the mode the texts call for. A range keeps
 * its low bound in second and its high bound in first, and the Show functions read it back that
 * way. A list keeps its count in first and its values in the vector.
 */
#include "app/ui/editor/rule_sections.h"

#include "app/link/address_text.h"

namespace kest {
namespace {

constexpr auto kSingle = static_cast<std::uint8_t>(pylo::MatchMode::kSingle);
constexpr auto kList = static_cast<std::uint8_t>(pylo::MatchMode::kList);
constexpr auto kRange = static_cast<std::uint8_t>(pylo::MatchMode::kRange);

// Frees the old list's capacity as well as its items, and leaves single value 0, the state every
// Store function falls back on.
void Release(pylo::MatchSpec& condition, std::vector<std::uint32_t>& values) {
  values.clear();
  values.shrink_to_fit();
  condition = pylo::MatchSpec{kSingle, 0, 0};
}

void StoreValues(std::vector<std::uint32_t> converted, pylo::MatchSpec& condition,
                 std::vector<std::uint32_t>& values) {
  // An empty conversion changes nothing, so the any state from Release stays. Example: three items
  // give mode list, first 3 and the three values moved into the list.
  if (converted.size() == 1) {
    condition.first = converted.front();
  } else if (converted.size() > 1) {
    condition.mode = kList;
    condition.first = static_cast<std::uint32_t>(converted.size());
    values = std::move(converted);
  }
}

template <typename Convert>
std::vector<std::uint32_t> Converted(const std::vector<std::string>& texts, Convert convert) {
  std::vector<std::uint32_t> converted;
  converted.reserve(texts.size());
  for (const std::string& text : texts) converted.push_back(convert(text));
  return converted;
}

// After ordering, the larger bound goes into first and the smaller into second, and the Show
// functions swap them back into the two boxes.
void StoreRange(std::uint32_t low, std::uint32_t high, pylo::MatchSpec& condition) {
  OrderRange(low, high);
  condition.mode = kRange;
  condition.second = low;
  condition.first = high;
}

}  // namespace

void StoreAddressSection(const AddressSectionText& text, pylo::MatchSpec& condition,
                         std::vector<std::uint32_t>& values) {
  Release(condition, values);
  if (text.mode == AddressMode::kList) {
    StoreValues(Converted(text.items, TextToAddress), condition, values);
    return;
  }
  std::uint32_t first = TextToAddress(text.first);
  std::uint32_t second = TextToAddress(text.second);
  // Both boxes reading 0 leaves the any state, whatever the mode.
  if (first == 0 && second == 0) return;
  switch (text.mode) {
    case AddressMode::kSingle:
      condition.first = first;
      break;
    case AddressMode::kRange:
      StoreRange(first, second, condition);
      break;
    case AddressMode::kSubnet:
      // The subnet is turned into its bounds in place and then stored like a typed range, so it
      // later shows as a range.
      SubnetToRange(first, second);
      StoreRange(first, second, condition);
      break;
    case AddressMode::kAll:
    case AddressMode::kList:
      break;
  }
}

void StorePortSection(const PortSectionText& text, pylo::MatchSpec& condition,
                      std::vector<std::uint32_t>& values) {
  Release(condition, values);
  if (text.mode == PortMode::kList) {
    StoreValues(Converted(text.items, TextToPort), condition, values);
    return;
  }
  const std::uint32_t start = TextToPort(text.start);
  const std::uint32_t end = TextToPort(text.end);
  if (start == 0 && end == 0) return;
  switch (text.mode) {
    case PortMode::kSingle:
      condition.first = start;
      break;
    case PortMode::kRange:
      StoreRange(start, end, condition);
      break;
    case PortMode::kAll:
    case PortMode::kList:
      break;
  }
}

void StoreLocalAddresses(bool specified, const std::vector<std::string>& checked,
                         pylo::MatchSpec& condition, std::vector<std::uint32_t>& values) {
  Release(condition, values);
  if (specified) StoreValues(Converted(checked, TextToAddress), condition, values);
}

AddressSectionText ShowAddressSection(const pylo::MatchSpec& condition,
                                      const std::vector<std::uint32_t>& values) {
  AddressSectionText text;
  // Range is tested first. Subnet mode is never produced, and a single 0 falls through to the
  // default all mode with empty boxes.
  if (condition.mode == kRange) {
    text.mode = AddressMode::kRange;
    text.first = AddressToText(condition.second);
    text.second = AddressToText(condition.first);
  } else if (condition.mode == kList) {
    text.mode = AddressMode::kList;
    // The items come from the side vector, not from the count kept in first.
    for (const std::uint32_t value : values) text.items.push_back(AddressToText(value));
  } else if (condition.mode == kSingle && condition.first != 0) {
    text.mode = AddressMode::kSingle;
    text.first = AddressToText(condition.first);
  }
  return text;
}

PortSectionText ShowPortSection(const pylo::MatchSpec& condition,
                                const std::vector<std::uint32_t>& values) {
  PortSectionText text;
  if (condition.mode == kRange) {
    text.mode = PortMode::kRange;
    text.start = PortToText(condition.second);
    text.end = PortToText(condition.first);
  } else if (condition.mode == kList) {
    text.mode = PortMode::kList;
    for (const std::uint32_t value : values) text.items.push_back(PortToText(value));
  } else if (condition.mode == kSingle && condition.first != 0) {
    text.mode = PortMode::kSingle;
    text.start = PortToText(condition.first);
  }
  return text;
}

LocalAddressChoice ShowLocalAddresses(const pylo::MatchSpec& condition,
                                      const std::vector<std::uint32_t>& values) {
  LocalAddressChoice choice;
  // A range or a single 0 leaves specified false with no addresses.
  if (condition.mode == kList) {
    choice.specified = true;
    for (const std::uint32_t value : values) choice.addresses.push_back(AddressToText(value));
  } else if (condition.mode == kSingle && condition.first != 0) {
    choice.specified = true;
    choice.addresses.push_back(AddressToText(condition.first));
  }
  return choice;
}

// Spreads two 32-bit masks over mode, first and second. The low byte of types goes into mode and
// the rest of types into first's low three bytes. The low byte of codes goes into first's top byte
// and the rest of codes into second's low three bytes. Example: types 0x0302 and codes 0x01 give
// mode 0x02, first 0x01000003, and second 0 below its kept top byte.
void SetIcmpMasks(pylo::PacketRule& rule, std::uint32_t types, std::uint32_t codes) {
  pylo::MatchSpec& masks = rule.condition3;
  masks.mode = static_cast<std::uint8_t>(types);
  masks.first = types >> 8 | codes << 24;
  masks.second = codes >> 8 | (masks.second & 0xFF000000u);
}

}  // namespace kest
