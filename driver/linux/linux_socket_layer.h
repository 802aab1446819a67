// The sockets of this machine as the request side needs them: found by flow through
// sock_diag, owned by the process that holds them in /proc/*/fd, cut with SOCK_DESTROY.
#pragma once

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "driver/linux/proc_process_identifier.h"
#include "driver/linux/sock_diag_transport.h"
#include "driver/logic/transport_requests.h"

namespace pylo {

class LinuxSocketLayer final : public SocketLayer {
 public:
  explicit LinuxSocketLayer(SockDiagTransport& transport);

  std::optional<SocketFound> FindSocket(const Flow& flow) override;
  ProcessIdentity OwnerOf(std::uint32_t inode) override;
  void Destroy(std::uint32_t inode) override;
  std::optional<std::map<std::uint32_t, LiveSocket>> LiveSockets() override;

 private:
  void ScanOwners();

  SockDiagTransport& transport_;
  ProcProcessIdentifier identifier_;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::uint32_t> owners_;  // socket inode -> process id
  std::set<std::uint32_t> unowned_;  // sockets no process held at the last scan after them
};

}  // namespace pylo
