/*
 * Runs the configured iptables tools through the CommandRunner to build or tear down the daemon's
 * chain. Install clears any leftovers first; IPv4 must succeed, while an IPv6 failure only logs
 * and undoes the IPv6 part.
 */
#include "driver/linux/netfilter_hook.h"

#include "driver/linux/log.h"

namespace pylo {

NetfilterHook::NetfilterHook(CommandRunner& runner, NetfilterHookOptions options)
    : runner_(runner), options_(std::move(options)) {}

int NetfilterHook::Run(const std::string& tool, std::vector<std::string> arguments, bool quiet) {
  // The argument list becomes tool, -w, then the rule's own arguments.
  arguments.insert(arguments.begin(), {tool, "-w"});  // wait for the xtables lock
  return runner_.Run(arguments, quiet);
}

bool NetfilterHook::Install() {
  Remove();
  if (!InstallFor(options_.iptables)) {
    LogError("cannot install the packet hook with %s (chain %s, queue %u)",
             options_.iptables.c_str(), options_.chain.c_str(), options_.queueNumber);
    // Takes away whatever part of the IPv4 rules InstallFor made before it failed.
    Remove();
    return false;
  }
  if (!options_.ip6tables.empty() && !InstallFor(options_.ip6tables)) {
    LogError("cannot queue IPv6 with %s: IPv6 goes unfiltered", options_.ip6tables.c_str());
    RemoveFor(options_.ip6tables);
  }
  return true;
}

bool NetfilterHook::InstallFor(const std::string& tool) {
  const std::string queue = std::to_string(options_.queueNumber);
  // The steps must run in this order: create the chain, append its NFQUEUE rule, and only then
  // jump to it first from INPUT and OUTPUT. The && stops at the first failing step.
  return Run(tool, {"-N", options_.chain}) == 0 &&
         Run(tool, {"-A", options_.chain, "-j", "NFQUEUE", "--queue-num", queue,
                    "--queue-bypass"}) == 0 &&
         Run(tool, {"-I", "INPUT", "1", "-j", options_.chain}) == 0 &&
         Run(tool, {"-I", "OUTPUT", "1", "-j", options_.chain}) == 0;
}

void NetfilterHook::Remove() {
  RemoveFor(options_.iptables);
  if (!options_.ip6tables.empty()) RemoveFor(options_.ip6tables);
}

void NetfilterHook::RemoveFor(const std::string& tool) {
  // Jumps may have been added more than once by earlier crashes: remove until none is left.
  for (const char* builtin : {"INPUT", "OUTPUT"}) {
    // Up to 16 deletes per builtin chain; the first failing delete means no jump is left. quiet
    // keeps the expected failures out of the output.
    for (int i = 0; i < 16 && Run(tool, {"-D", builtin, "-j", options_.chain}, true) == 0; ++i) {
    }
  }
  // The chain is emptied before deleting it, since iptables will not delete a chain that still
  // holds rules.
  Run(tool, {"-F", options_.chain}, true);
  Run(tool, {"-X", options_.chain}, true);
}

}  // namespace pylo
