// Who opened an endpoint: the owner's name, executable and process id, as recorded when the
// endpoint is first seen and never refreshed afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/logic/connection_entry.h"

namespace pylo {

struct ProcessIdentity {
  std::string name;                      // full file name; the entry keeps at most 26 bytes
  std::optional<std::string> imagePath;  // none when it could not be read
  std::uint32_t processId = 0;
};

// Finds out who a process is. Every failure gives an empty name or no image path: an endpoint
// is still tracked when its owner cannot be named.
class ProcessIdentifier {
 public:
  virtual ~ProcessIdentifier() = default;
  virtual ProcessIdentity Identify(std::uint32_t processId) = 0;
};

// Names the entry's owner. The image path goes to the endpoint table, which owns it.
inline void ApplyProcessIdentity(ConnectionEntry& entry, const ProcessIdentity& identity) {
  SetProcessName(entry, identity.name);
  entry.nameValid = 1;
  entry.processId = identity.processId;
}

}  // namespace pylo
