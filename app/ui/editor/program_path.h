// How a chosen program file is named for the daemon, which knows a process by the real path
// of its executable and compares program-level rules with that file's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kest {

// The real path of an existing regular file (links followed, "." and ".." gone), or none
// when there is no such file.
std::optional<std::string> RealProgramPath(std::string_view chosen);

// The name the daemon gives a process running `realPath`: the file name, cut to its first 26
// bytes (never inside a UTF-8 character).
std::string DaemonProgramName(std::string_view realPath);

}  // namespace kest
