#include "app/ui/editor/entry_check.h"

#include <array>
#include <cstdint>

namespace kest {
namespace {

constexpr std::uint32_t kEmptyPart = 256;  // an empty part is out of every range
constexpr std::uint32_t kTooLarge = 100000;
// The stored form reads at most three digits a part; more would turn an accepted entry into 0.
constexpr int kMaxPartDigits = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The four dotted parts, or none when a character is not a digit or dot, or there are more
// than three dots. Fewer dots leave the missing parts empty.
std::optional<std::array<std::uint32_t, 4>> DottedParts(std::string_view text) {
  std::array<std::uint32_t, 4> parts{kEmptyPart, kEmptyPart, kEmptyPart, kEmptyPart};
  std::size_t index = 0;
  bool empty = true;
  int digits = 0;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c == '.') {
      if (index == 3) return std::nullopt;
      parts[index++] = empty ? kEmptyPart : value;
      empty = true;
      digits = 0;
      value = 0;
    } else if (IsDigit(c)) {
      empty = false;
      if (++digits > kMaxPartDigits) return std::nullopt;
      // A number too large to hold is as wrong as any out of range.
      if (value < kTooLarge) value = value * 10 + static_cast<std::uint32_t>(c - '0');
    } else {
      return std::nullopt;
    }
  }
  if (index == 3) parts[3] = empty ? kEmptyPart : value;
  return parts;
}

bool AddressAccepted(std::string_view text) {
  const auto parts = DottedParts(text);
  if (!parts) return false;
  const auto [a, b, c, d] = *parts;
  return a >= 1 && a <= 223 && b <= 255 && c <= 255 && d <= 255 && !(c == 0 && d == 0);
}

bool MaskAccepted(std::string_view text) {
  const auto parts = DottedParts(text);
  if (!parts) return false;
  const auto [a, b, c, d] = *parts;
  if (a < 224 || a > 255 || b > 255 || c > 255 || d > 255) return false;
  // A mask with a hole names no subnet; only ones from the top, then zeros, make one.
  const std::uint32_t mask = a << 24 | b << 16 | c << 8 | d;
  const std::uint32_t zeros = ~mask;
  return (zeros & (zeros + 1)) == 0;
}

bool PortAccepted(std::string_view text) {
  if (text.empty()) return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> EntryProblem(InputMode mode, std::string_view text) {
  switch (mode) {
    case InputMode::kAddress:
      if (!AddressAccepted(text)) return "IP地址格式不对,请重新输入";
      break;
    case InputMode::kMask:
      if (!MaskAccepted(text)) return "子网掩码格式不对,请重新输入";
      break;
    case InputMode::kPort:
      if (!PortAccepted(text)) return "端口地址格式不对,请重新输入";
      break;
    case InputMode::kNone:
      break;
  }
  return std::nullopt;
}

bool KeyAccepted(char32_t character, bool dotAllowed) {
  if (character < 0x20 || character == 0x7f) return true;
  if (character >= '0' && character <= '9') return true;
  return dotAllowed && character == '.';
}

}  // namespace kest
