// Starting the program with the desktop session: the XDG autostart entry "kest.desktop"
// (it exists = on).
#pragma once

#include <string>

namespace kest {

// $XDG_CONFIG_HOME/autostart, by default ~/.config/autostart; empty when there is no home.
std::string AutostartFolder();

bool IsAutostartEnabled();
bool IsAutostartEnabled(const std::string& folder);

// On writes the entry anew, starting `programPath`; off removes it. False when that failed.
bool SetAutostart(bool on, const std::string& programPath);
bool SetAutostart(const std::string& folder, bool on, const std::string& programPath);

// The entry's text: its Exec quotes the path so that blanks, quotes and the like keep it one
// argument.
std::string AutostartEntryText(const std::string& programPath);

}  // namespace kest
