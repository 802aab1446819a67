// The program file of a running process, and the right to look at other users' processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kest {

// The full path of the process's program file (/proc/PID/exe, without the " (deleted)" mark
// of a replaced file); nothing when the process is gone or may not be looked at.
std::optional<std::string> GetProcessImagePath(std::uint32_t processId,
                                               const std::string& procRoot = "/proc");

// Makes this program able to read other processes' /proc entries (enable) or gives that up.
// CAP_SYS_PTRACE is raised into (or dropped from) the effective set when it is permitted.
// True when that worked or the effective user is root; false otherwise.
bool EnableDebugPrivilege(bool enable);

}  // namespace kest
