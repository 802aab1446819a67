// Names processes from /proc: the executable's link, else the kernel's short command name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/logic/process_identity.h"

namespace pylo {

class ProcProcessIdentifier final : public ProcessIdentifier {
 public:
  // `procRoot` is where the process folders live; a test points it at a tree of its own.
  explicit ProcProcessIdentifier(std::string procRoot = "/proc");

  // Name: file name of the executable, else the command name (kernel threads, processes whose
  // executable cannot be read). Image path: the executable's link. An executable replaced
  // since it was started keeps its path, without the kernel's " (deleted)" mark.
  ProcessIdentity Identify(std::uint32_t processId) override;

  // The kernel's short command name of the process; empty once it has gone.
  std::string CommandName(std::uint32_t processId) const;

  // When the process started, in clock ticks since boot; nothing once it has gone.
  std::optional<std::uint64_t> StartTicks(std::uint32_t processId) const;

 private:
  std::string procRoot_;
};

}  // namespace pylo
