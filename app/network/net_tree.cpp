#include "app/network/net_tree.h"

#include <algorithm>
#include <cstdint>

namespace kest {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The length of the UTF-8 sequence that `lead` starts, or 0 when it starts none.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and bytes above 0xF4 only
  // values past U+10FFFF, so none of them starts a sequence.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// One character from `raw` at `at`, moving `at` past it; an invalid sequence gives the
// replacement character and moves past its first byte only.
char32_t NextCharacter(std::string_view raw, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(raw[at]);
  const int length = SequenceLength(lead);
  // A sequence cut off by the end of the text is invalid as well.
  if (length == 0 || at + static_cast<std::size_t>(length) > raw.size()) {
    ++at;
    return kReplacement;
  }
  if (length == 1) {
    ++at;
    return lead;
  }
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
  char32_t c = lead & (0xFF >> (length + 1));
  for (int i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(raw[at + static_cast<std::size_t>(i)]);
    if (!IsContinuation(byte)) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
      // start of its own.
      ++at;
      return kReplacement;
    }
    c = (c << 6) | (byte & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    ++at;
    return kReplacement;
  }
  at += static_cast<std::size_t>(length);
  return c;
}

}  // namespace

std::u32string CleanNetworkName(std::string_view raw) {
  std::u32string text;
  text.reserve(raw.size());
  for (std::size_t at = 0; at < raw.size();) {
    const char32_t c = NextCharacter(raw, at);
    // DEL and the C1 controls are replaced too, not only the bytes below 0x20.
    text.push_back(IsControl(c) ? kReplacement : c);
  }
  return text;
}

std::string ToUtf8(std::u32string_view text) {
  std::string utf8;
  // A lower bound, since each code point takes one to four bytes. The four-byte branch reaches
  // U+10FFFF, and cleaned text holds no surrogates or larger values.
  utf8.reserve(text.size());
  for (const char32_t c : text) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

std::string NetNodeText(std::string_view remoteName, int depth) {
  std::u32string text = CleanNetworkName(remoteName);
  // Drops the two leading backslashes of a remote name; a text that is one backslash becomes
  // empty.
  if (!text.empty() && text.front() == U'\\') text.erase(0, std::min<std::size_t>(2, text.size()));
  // The cut holds for every name, not only for "\\" names: a workgroup's name comes from the
  // network as much as a computer's does.
  if (text.size() > kNetTextLimit) text.resize(kNetTextLimit);
  if (depth == kNetShareDepth) {
    const std::size_t slash = text.find(U'\\');
    // "\\pc\docs" has become "pc\docs" and now becomes "docs". Because the cut comes first, a long
    // computer name can shorten the share's part.
    if (slash != std::u32string::npos) text.erase(0, slash + 1);
  }
  return ToUtf8(text);
}

std::string ComputerRemoteName(std::string_view computer) { return "\\\\" + std::string(computer); }

std::string ShareRemoteName(std::string_view computer, std::string_view share) {
  return "\\\\" + std::string(computer) + "\\" + std::string(share);
}

std::string PercentEncodedName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char ch : name) {
    const auto byte = static_cast<unsigned char>(ch);
    // Only RFC 3986 unreserved characters stay as they are. Every other byte, including each byte
    // of a multi-byte character, becomes %XX in capitals, so a space becomes %20.
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~';
    if (plain) {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string NetOpenAddress(int depth, std::string_view computer, std::string_view share) {
  if (computer.empty()) return {};
  if (depth == kNetComputerDepth) return "smb://" + PercentEncodedName(computer);
  if (depth == kNetShareDepth)
    return "smb://" + PercentEncodedName(computer) + "/" + PercentEncodedName(share);
  return {};
}

}  // namespace kest
