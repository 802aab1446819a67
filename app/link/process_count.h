// How many processes the system runs, for the status page.
#pragma once

#include <string>

namespace kest {

// The numeric entries of the process folder; 0 when it cannot be read.
int CountProcesses(const std::string& procRoot = "/proc");

}  // namespace kest
