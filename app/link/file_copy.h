// Copying a file in pieces, for the log export and the online update.
#pragma once

#include <string>

namespace kest {

// Copies `source` over `target` (created or truncated) in pieces of 32768 bytes. True without
// copying when the two texts are equal; false when the source cannot be read, the target
// cannot be created, or a read or write fails.
bool CopyFileTo(const std::string& source, const std::string& target);

}  // namespace kest
