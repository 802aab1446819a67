// Address and port conditions as rules store them; application rules' sections are matched
// with these, packet rules through their compiled form (compiled_rule.h).
#pragma once

#include <cstdint>
#include <span>

#include "driver/logic/packet_rule.h"

namespace pylo {

// Addresses and ports as they lie in packets; the caller has put them in local/remote order.
struct EndpointFacts {
  std::uint32_t localAddress = 0;
  std::uint32_t remoteAddress = 0;
  std::uint16_t localPort = 0;
  std::uint16_t remotePort = 0;
  std::uint8_t icmpType = 0;
  std::uint8_t icmpCode = 0;
};

bool MatchAddress(const MatchSpec& condition, std::uint32_t address,
                  std::span<const std::uint32_t> pool);
bool MatchPort(const MatchSpec& condition, std::uint16_t port, std::span<const std::uint32_t> pool);

// Whether a list condition's entries all lie inside a pool of `poolEntries` values; other
// modes read no pool and always fit.
bool ListFitsPool(const MatchSpec& condition, std::uint64_t poolEntries);

}  // namespace pylo
