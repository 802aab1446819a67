// The names the run log records: this computer's and the user's.
#pragma once

#include <string>

namespace kest {

// The host name; "Unkown" (so spelled) when it cannot be had.
std::string ComputerName();

// The login name of the effective user; its uid in decimal when the system has no name for it.
std::string UserName();

}  // namespace kest
