// The daemon's life: start-up in order (packet hook, control socket) and unload in reverse.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "driver/linux/command_runner.h"
#include "driver/linux/control_socket.h"
#include "driver/linux/daemon_options.h"
#include "driver/linux/local_clock.h"
#include "driver/linux/netfilter_hook.h"
#include "driver/linux/netfilter_queue.h"
#include "driver/linux/packet_path.h"
#include "driver/linux/sock_diag_transport.h"

namespace pylo {

class Daemon {
 public:
  explicit Daemon(DaemonOptions options);
  ~Daemon();

  // False, with the reason logged, when a step that the daemon cannot do without fails; what
  // was set up by then has been taken down again.
  bool Start();
  void Stop();

 private:
  bool StartPacketHook();
  void StopPacketHook();
  void CountInterfaces();

  DaemonOptions options_;
  LocalClock clock_;
  SockDiagTransport transport_;
  DriverCore core_;
  ProcessCommandRunner runner_;
  NetfilterHook hook_;
  NetfilterQueue queue_;
  std::unique_ptr<PacketPath> packets_;
  std::atomic<bool> stopping_{false};
  std::thread queueThread_;
  std::unique_ptr<ControlSocketServer> control_;
};

}  // namespace pylo
