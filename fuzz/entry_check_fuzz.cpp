// Random texts through the entry dialog's check. Promises checked: what the check accepts is
// what the rule editor then stores, never 0 (which a rule reads as any address or port):
//  - an accepted address converts to an address whose first octet is 1..223 and whose last
//    two octets are not both 0;
//  - an accepted mask converts to one block of leading one-bits with a first octet of 224 or
//    more;
//  - an accepted port converts to the number the text spells, 0 to 65535.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/link/address_text.h"
#include "app/ui/editor/entry_check.h"

namespace {

std::uint32_t Octet(std::uint32_t address, int index) { return address >> (8 * index) & 0xFF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (!kest::EntryProblem(kest::InputMode::kAddress, text)) {
    const std::uint32_t address = kest::TextToAddress(text);
    if (Octet(address, 0) < 1 || Octet(address, 0) > 223) std::abort();
    if (Octet(address, 2) == 0 && Octet(address, 3) == 0) std::abort();
  }
  if (!kest::EntryProblem(kest::InputMode::kMask, text)) {
    const std::uint32_t mask = kest::NetworkToHost(kest::TextToAddress(text));
    if ((mask >> 24) < 224 || ((~mask) & (~mask + 1)) != 0) std::abort();
  }
  if (!kest::EntryProblem(kest::InputMode::kPort, text)) {
    if (text.empty()) std::abort();
    std::uint64_t value = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') std::abort();
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > 65535) std::abort();
    }
    if (kest::PortToText(kest::TextToPort(text)) != std::to_string(value)) std::abort();
  }
  if (kest::EntryProblem(kest::InputMode::kNone, text)) std::abort();
  return 0;
}
