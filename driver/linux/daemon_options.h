// The daemon's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pylo {

struct DaemonOptions {
  std::string socketPath = "/run/pylo_slot";
  std::string group = "pylo";  // who besides root may use the control socket
  std::uint16_t queueNumber = 4242;
  std::string iptables = "iptables";
  std::string ip6tables = "ip6tables";
  // How a socket's owner is found: the socket creation hook (falling back to a scan where the
  // machine will not load it), or always by scanning the processes' descriptors.
  bool ownerHook = true;
  // A full queue lets the packets it cannot take pass unseen (and counts them); or drops them.
  bool dropWhenFull = false;
  // How long the queue's reader looks for the next packet before it sleeps; 0 never looks.
  unsigned queueSpinMicroseconds = 20;
  bool help = false;
};

// Nothing when the arguments are wrong; the reason goes into `error`.
std::optional<DaemonOptions> ParseDaemonOptions(const std::vector<std::string>& arguments,
                                                std::string& error);
std::string DaemonUsage();

}  // namespace pylo
