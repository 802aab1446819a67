// Network namespaces for the end-to-end tests: one namespace, or two joined by a veth pair,
// the daemon started in the first, listeners whose backlog completes every connect; all of it
// undone when the sandbox goes, whatever the test's outcome. Needs root.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pylo::testing {

// Runs a program with these settings added to the environment and waits for it; its exit
// status, or -1. Its output goes nowhere.
int RunProgram(const std::vector<std::string>& command,
               const std::vector<std::string>& environment = {});

class NetworkSandbox {
 public:
  // Names end in this process's id, so parallel runs never meet.
  explicit NetworkSandbox(const std::string& prefix);
  ~NetworkSandbox();
  NetworkSandbox(const NetworkSandbox&) = delete;
  NetworkSandbox& operator=(const NetworkSandbox&) = delete;

  // The first namespace alone (loopback up); with two addresses, a second one behind a veth
  // pair, the first address in the first namespace.
  bool Make();
  bool Make(const std::string& addressA, const std::string& addressB);

  const std::string& A() const { return a_; }
  const std::string& B() const { return b_; }

  // Runs `body` on a thread of its own inside the namespace; false when it could not join it.
  static bool InNamespace(const std::string& name, const std::function<void()>& body);
  // A TCP listener in the namespace, kept open until the sandbox goes.
  bool Listen(const std::string& name, const std::string& address, std::uint16_t port);

  // The daemon in the first namespace, its control socket at `socketPath`.
  bool StartDaemon(const std::string& program, const std::string& socketPath);
  void StopDaemon();

 private:
  std::string suffix_, a_, b_;
  bool madeA_ = false, madeB_ = false;
  pid_t daemon_ = -1;
  std::vector<int> listeners_;
};

}  // namespace pylo::testing
