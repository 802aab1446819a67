// What the entry dialog accepts: one address, mask or port for a list of the rule editor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kest {

enum class InputMode { kNone = 0, kAddress = 1, kMask = 2, kPort = 3 };

// The built-in message telling what is wrong with `text`, or none when it is accepted.
// Addresses need four dotted parts of one to three digits, the first in 1..223 and the last
// two not both 0; masks
// need a first part in 224..255 and one unbroken block of leading one-bits; ports are whole
// numbers from 0 to 65535. Mode none accepts everything.
std::optional<std::string> EntryProblem(InputMode mode, std::string_view text);

// Whether a typed character may go into an entry box: digits always, "." where addresses
// are typed. Control characters (backspace, Enter, shortcuts) are not typing and pass.
bool KeyAccepted(char32_t character, bool dotAllowed);

}  // namespace kest
