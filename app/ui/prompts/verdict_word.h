// The word that says how a question was answered, put into its report line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kest {

// Inserts the translated word for `answer` ("许可 " allow, "拦截 " deny, "询问 " ask) before the
// 21st character of `text`, right after the description's date, time and blank; a shorter text
// gets it at its end. Any other answer leaves the text as it is.
std::string InsertVerdictWord(std::string_view text, std::uint32_t answer);

}  // namespace kest
