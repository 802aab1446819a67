// The executable of a process as /proc shows it: the desktop program's way to the program
// file of a process it is asked about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kest {

// The target of /proc/PID/exe, without the kernel's " (deleted)" mark of a replaced file (the
// daemon names the same program that way); none when the link cannot be read (the process has
// ended, belongs to another user, is a kernel thread) or is not an absolute path. `procRoot`
// lets a test point it at a tree of its own.
std::optional<std::string> ProcImagePath(std::uint32_t processId,
                                         const std::string& procRoot = "/proc");

}  // namespace kest
