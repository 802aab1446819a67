/*
 * Matches a stored address or port condition against a value from a packet, in one of three modes:
 * a single value where zero matches anything, an inclusive range compared in numeric order, or a
 * list of `first` entries starting at index `second` in a shared pool of 32-bit values.
 * ListFitsPool bounds every list read against the pool.
 */
#include "driver/logic/rule_matching.h"

namespace pylo {
namespace {

// Values lie in network order; ranges compare them as numbers.
std::uint32_t NumericAddress(std::uint32_t stored) { return __builtin_bswap32(stored); }
std::uint16_t NumericPort(std::uint32_t stored) {
  return __builtin_bswap16(static_cast<std::uint16_t>(stored));
}

// A list of no entries holds no value, wherever its start points.
bool InList(const MatchSpec& condition, std::uint32_t value, std::span<const std::uint32_t> pool) {
  // A list running past the pool matches nothing rather than reading outside it.
  if (condition.first == 0 || !ListFitsPool(condition, pool.size())) return false;
  for (const std::uint32_t entry : pool.subspan(condition.second, condition.first))
    if (entry == value) return true;
  return false;
}

}  // namespace

bool ListFitsPool(const MatchSpec& condition, std::uint64_t poolEntries) {
  if (condition.mode != static_cast<std::uint8_t>(MatchMode::kList) || condition.first == 0)
    return true;
  // Widened to 64 bits so start plus count cannot wrap: start 0xFFFFFFFF with count 2 would wrap
  // to 1 in 32 bits and pass.
  return std::uint64_t{condition.second} + condition.first <= poolEntries;
}

bool MatchAddress(const MatchSpec& condition, std::uint32_t address,
                  std::span<const std::uint32_t> pool) {
  switch (static_cast<MatchMode>(condition.mode)) {
    case MatchMode::kSingle:
      return condition.first == 0 || condition.first == address;
    case MatchMode::kRange: {
      const std::uint32_t value = NumericAddress(address);
      // `first` is the upper bound and `second` the lower, both inclusive.
      return value <= NumericAddress(condition.first) && value >= NumericAddress(condition.second);
    }
    case MatchMode::kList:
      return InList(condition, address, pool);
  }
  // A mode value outside the enum matches nothing.
  return false;
}

bool MatchPort(const MatchSpec& condition, std::uint16_t port,
               std::span<const std::uint32_t> pool) {
  switch (static_cast<MatchMode>(condition.mode)) {
    case MatchMode::kSingle:
      return condition.first == 0 || condition.first == port;
    case MatchMode::kRange: {
      // The port sits in the low 16 bits of the 32-bit field, so it is truncated before the swap.
      const std::uint16_t value = NumericPort(port);
      return value <= NumericPort(condition.first) && value >= NumericPort(condition.second);
    }
    case MatchMode::kList:
      return InList(condition, port, pool);
  }
  return false;
}

}  // namespace pylo
