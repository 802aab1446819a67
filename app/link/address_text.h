// Address and port texts as the rule editor and the monitor read and write them. Addresses
// and ports are as the daemon's records carry them: network order in memory, so the first
// octet of an address is its low byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kest {

// 0 for text that cannot be read. Parts are read from the right; missing ones count as 0
// ("1.2" is 0.0.1.2) and parts beyond the fourth are ignored ("1.2.3.4.5" is 2.3.4.5).
std::uint32_t TextToAddress(std::string_view text);
std::string AddressToText(std::uint32_t address);

// Every digit counts, anything else is skipped, and the value wraps at 65536; the result is
// the port in network order, zero-extended.
std::uint32_t TextToPort(std::string_view text);
std::string PortToText(std::uint32_t port);

// The widest block of leading ones at or above the mask's lowest set bit gives the range:
// `address` becomes the low bound and `mask` the high bound.
void SubnetToRange(std::uint32_t& address, std::uint32_t& mask);
// Swaps the bounds when `high` is numerically below `low`.
void OrderRange(std::uint32_t& low, std::uint32_t& high);

// Host order from and to the order the records use.
inline std::uint32_t NetworkToHost(std::uint32_t value) { return __builtin_bswap32(value); }
inline std::uint16_t PortToHost(std::uint32_t port) {
  return __builtin_bswap16(static_cast<std::uint16_t>(port));
}

}  // namespace kest
