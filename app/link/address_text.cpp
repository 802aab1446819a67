#include "app/link/address_text.h"

#include <array>
#include <cstdio>

namespace kest {

std::uint32_t TextToAddress(std::string_view text) {
  constexpr std::uint32_t kWeights[] = {1, 10, 100};
  std::array<std::uint32_t, 4> parts{};  // parts[0] is the last one
  std::size_t part = 0;
  std::size_t position = 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    const char c = *it;
    if (c == ' ') continue;
    if (c == '.') {
      ++part;
      position = 0;
    } else if (c >= '0' && c <= '9') {
      // A fourth digit in one part is no address.
      if (position >= 3) return 0;
      if (part < parts.size())
        parts[part] += static_cast<std::uint32_t>(c - '0') * kWeights[position];
      ++position;
    } else {
      return 0;
    }
  }
  std::uint32_t address = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] > 255) return 0;
    address |= parts[i] << (8 * (3 - i));  // the leftmost part is the first octet, the low byte
  }
  return address;
}

std::string AddressToText(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF,
                (address >> 16) & 0xFF, address >> 24);
  return text;
}

std::uint32_t TextToPort(std::string_view text) {
  std::uint16_t value = 0;
  for (const char c : text)
    if (c >= '0' && c <= '9') value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
  return __builtin_bswap16(value);
}

std::string PortToText(std::uint32_t port) { return std::to_string(PortToHost(port)); }

void SubnetToRange(std::uint32_t& address, std::uint32_t& mask) {
  std::uint32_t hostMask = NetworkToHost(mask);
  // Every bit from the lowest set one upwards: a mask with holes becomes one block of ones.
  hostMask = hostMask == 0 ? 0 : ~((hostMask & (~hostMask + 1)) - 1);
  const std::uint32_t low = NetworkToHost(address) & hostMask;
  const std::uint32_t high = low + ~hostMask;
  address = NetworkToHost(low);
  mask = NetworkToHost(high);
}

void OrderRange(std::uint32_t& low, std::uint32_t& high) {
  if (NetworkToHost(high) < NetworkToHost(low)) std::swap(low, high);
}

}  // namespace kest
