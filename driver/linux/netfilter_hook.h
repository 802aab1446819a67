// The daemon's place in the machine's packet path: a chain of its own, jumped to first from
// INPUT and OUTPUT, that hands every packet to the daemon's queue. If the daemon is gone the
// kernel lets packets through (--queue-bypass).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/linux/command_runner.h"

namespace pylo {

struct NetfilterHookOptions {
  std::uint16_t queueNumber = 0;
  std::string chain = "PYLO";
  std::string iptables = "iptables";
  std::string ip6tables = "ip6tables";  // empty: IPv6 is not queued
};

class NetfilterHook {
 public:
  NetfilterHook(CommandRunner& runner, NetfilterHookOptions options);

  // Replaces a chain left over by a daemon that died, then installs the rules. False when the
  // IPv4 rules cannot be installed (then nothing of ours stays behind).
  bool Install();
  // Removes exactly the daemon's own rules and chain; harmless when they are not there.
  void Remove();

 private:
  bool InstallFor(const std::string& tool);
  void RemoveFor(const std::string& tool);
  int Run(const std::string& tool, std::vector<std::string> arguments, bool quiet = false);

  CommandRunner& runner_;
  NetfilterHookOptions options_;
};

}  // namespace pylo
