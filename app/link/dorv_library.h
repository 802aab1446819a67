// The call into the maker's library "dorv.so", which ships beside the program when it ships.
#pragma once

#include <string>

namespace kest {

// Loads "dorv.so" from the program folder, calls its SetWMIFW(text, a, b) and unloads it.
// 0 when the library or its entry is missing or cannot be loaded.
int CallSetWMIFW(const std::string& text, int a, int b);

// The same with the library taken from `folder`.
int CallSetWMIFWFrom(const std::string& folder, const std::string& text, int a, int b);

// The two occasions the program tells the library of, with the numbers it passes on each: the
// version now running, at start-up and after an update (0, 1), and the exit (0, 0). What the
// library does with them is its own affair.
int AnnounceRunningVersion(const std::string& folder, const std::string& version);
int AnnounceExit(const std::string& folder, const std::string& version);

}  // namespace kest
