// The sockets of this machine as the request side needs them: found by flow through
// sock_diag, owned by the process that holds them in /proc/*/fd, cut with SOCK_DESTROY, and
// known gone from the kernel's destroy notifications.
#pragma once

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "driver/linux/proc_process_identifier.h"
#include "driver/linux/sock_diag_transport.h"
#include "driver/linux/socket_close_watch.h"
#include "driver/logic/transport_requests.h"

namespace pylo {

class LinuxSocketLayer final : public SocketLayer {
 public:
  std::optional<SocketFound> FindSocket(const Flow& flow) override;
  ProcessIdentity OwnerOf(std::uint32_t inode) override;
  void Destroy(std::uint8_t protocol, const SocketFound& socket) override;
  std::optional<std::map<std::uint32_t, LiveSocket>> LiveSockets() override;
  bool TakeClosedSockets(const std::function<void(std::uint64_t cookie)>& closed) override;

 private:
  void ScanOwners();

  SocketCloseWatch closes_;
  ProcProcessIdentifier identifier_;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::uint32_t> owners_;  // socket inode -> process id
  std::set<std::uint32_t> unowned_;  // sockets no process held at the last scan after them
};

}  // namespace pylo
