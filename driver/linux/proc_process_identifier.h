// Names processes from /proc: the executable's link, else the kernel's short command name.
#pragma once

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

 private:
  std::string procRoot_;
};

}  // namespace pylo
