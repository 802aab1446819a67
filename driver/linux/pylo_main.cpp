// pylo: the firewall daemon.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/linux/daemon.h"
#include "driver/linux/log.h"

int main(int argc, char** argv) {
  std::string error;
  const auto options =
      pylo::ParseDaemonOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  // Bad options exit with 2, printing the message and the usage text on stderr; help prints the
  // usage on stdout and exits with 0.
  if (!options) {
    std::fprintf(stderr, "pylo: %s\n\n%s", error.c_str(), pylo::DaemonUsage().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(pylo::DaemonUsage().c_str(), stdout);
    return 0;
  }
  if (geteuid() != 0) pylo::LogInfo("not running as root: the packet hook will likely fail");

  // Signals are taken by this thread alone, so every other thread runs undisturbed.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // The mask is set before the daemon is made, so threads created later inherit it and both
  // signals stay pending until sigwait below takes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writes to a closed peer then fail with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  pylo::Daemon daemon(*options);
  if (!daemon.Start()) {
    std::fprintf(stderr, "pylo: cannot start; the machine's traffic is not filtered\n");
    return 1;
  }
  int received = 0;
  sigwait(&signals, &received);
  pylo::LogInfo("signal %d: stopping", received);
  daemon.Stop();
  return 0;
}
