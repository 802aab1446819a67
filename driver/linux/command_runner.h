// Runs system commands by argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace pylo {

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // The command's exit status; -1 when it could not be run. A quiet command's complaints are
  // not shown (used where failing is expected, such as removing what may not be there).
  virtual int Run(const std::vector<std::string>& argv, bool quiet = false) = 0;
};

class ProcessCommandRunner final : public CommandRunner {
 public:
  int Run(const std::vector<std::string>& argv, bool quiet = false) override;
};

}  // namespace pylo
