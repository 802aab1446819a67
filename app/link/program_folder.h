// The folder every file of the desktop program is named relative to.
#pragma once

#include <string>

namespace kest {

// The folder of the kest executable, ending in "/"; the environment variable KEST_HOME
// overrides it (tests, packaged installs).
std::string ProgramFolder();

}  // namespace kest
