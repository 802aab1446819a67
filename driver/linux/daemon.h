// The daemon's life: start-up in order (packet hook, control socket) and unload in reverse.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "driver/linux/command_runner.h"
#include "driver/linux/control_socket.h"
#include "driver/linux/daemon_options.h"
#include "driver/linux/linux_socket_layer.h"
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
  // Held packets leave through the queue they came from.
  class QueueRelease final : public HeldPacketSink {
   public:
    explicit QueueRelease(NetfilterQueue& queue) : queue_(queue) {}
    void Release(std::uint32_t packetId, bool accept) override {
      queue_.SetVerdict(packetId, accept);
    }

   private:
    NetfilterQueue& queue_;
  };

  bool StartPacketHook();
  void StartSocketWatcher();
  void StopSocketWatcher();
  void StopPacketHook();
  void CountInterfaces();
  // Logs packets the overloaded queue let by since the last report; shown in the statistics.
  void ReportUnseenPackets();

  DaemonOptions options_;
  LocalClock clock_;
  SockDiagTransport transport_;
  DriverCore core_;
  ProcessCommandRunner runner_;
  NetfilterHook hook_;
  NetfilterQueue queue_;
  QueueRelease release_{queue_};
  LinuxSocketLayer socketLayer_;
  TransportRequests requests_{core_, socketLayer_, release_};
  std::unique_ptr<PacketPath> packets_;
  std::mutex sweepMutex_;
  std::condition_variable sweepWake_;
  bool sweepStop_ = false;
  std::thread sweepThread_;
  std::uint64_t reportedUnseen_ = 0;  // the sweep thread's
  std::atomic<bool> stopping_{false};
  std::thread queueThread_;
  std::unique_ptr<ControlSocketServer> control_;
};

}  // namespace pylo
