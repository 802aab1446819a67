// Program names and paths compare without ASCII case, as the rules were written for a system
// whose file names ignore it; other bytes compare as they are.
#pragma once

#include <algorithm>
#include <string_view>

namespace pylo {

inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

}  // namespace pylo
