// A real Samba server for the network pages' tests: smbd and nmbd in a network namespace of
// their own, with a workgroup, the shares "docs", "music" and "admin$", and every file they
// keep in a scratch folder; a second namespace for the client, joined by a veth pair, whose
// smb.conf points libsmbclient at that network. Everything goes when the sandbox goes. Needs
// root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/network_sandbox.h"

namespace pylo::testing {

class SambaSandbox {
 public:
  static constexpr char kWorkgroup[] = "KESTNET";
  static constexpr char kServer[] = "KESTSRV";
  static constexpr char kClientAddress[] = "10.231.0.1";
  static constexpr char kServerAddress[] = "10.231.0.2";
  // On the veth network, with no host behind it: nothing ever answers there.
  static constexpr char kSilentAddress[] = "10.231.0.3";

  // `folder`: a scratch folder that outlives the sandbox.
  explicit SambaSandbox(std::string folder);
  ~SambaSandbox();
  SambaSandbox(const SambaSandbox&) = delete;
  SambaSandbox& operator=(const SambaSandbox&) = delete;

  // Makes the namespaces, writes both configurations and starts smbd and nmbd.
  bool Start();
  const std::string& ClientNamespace() const { return network_.A(); }
  const std::string& ClientConfig() const { return clientConfig_; }
  const std::string& ServerConfig() const { return serverConfig_; }

 private:
  pid_t Spawn(const std::vector<std::string>& command);

  std::string folder_, clientConfig_, serverConfig_;
  NetworkSandbox network_;
  std::vector<pid_t> servers_;
};

}  // namespace pylo::testing
