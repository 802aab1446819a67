// The sockets of this machine as the request side needs them: found by flow through
// sock_diag (a connect's, where the hook told of it, without asking), owned by the process that
// made them (recorded by the socket creation hook, else found in /proc/*/fd), cut with
// SOCK_DESTROY, and known gone from the kernel's destroy notifications (UDP) or listings.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "driver/linux/proc_process_identifier.h"
#include "driver/linux/sock_diag_transport.h"
#include "driver/linux/socket_close_watch.h"
#include "driver/linux/socket_owner_hook.h"
#include "driver/logic/transport_requests.h"

namespace pylo {

enum class OwnerLookup { kHook, kScan };

class LinuxSocketLayer final : public SocketLayer {
 public:
  // With kHook, loads the socket creation hook; where the machine will not have it, or with
  // kScan, owners are found by scanning the processes' descriptors. Said once in the log.
  void StartOwnerLookup(OwnerLookup lookup);
  // Also logs how the owners were found since the start.
  void StopOwnerLookup();

  std::optional<SocketFound> FindSocket(const Flow& flow) override;
  ProcessIdentity OwnerOf(std::uint8_t protocol, const SocketFound& socket) override;
  void Destroy(std::uint8_t protocol, const SocketFound& socket) override;
  std::optional<std::map<std::uint32_t, LiveSocket>> LiveSockets() override;
  bool TakeClosedSockets(const std::function<void(std::uint64_t cookie)>& closed) override;

 private:
  std::optional<SocketMaker> ListenerMaker(std::uint8_t protocol, const SocketFound& socket);
  ProcessIdentity FindOwner(std::uint8_t protocol, const SocketFound& socket);
  std::optional<std::uint32_t> ScannedOwner(const SocketFound& socket);
  // Who holds which socket, from the descriptors of every process, or of one user's only.
  void ScanOwners(std::optional<std::uint32_t> uid);
  // Dual-stack sockets are refused in their own family and form, as last seen.
  void RememberDualStack(const SocketState& state);
  SocketState RefusalTarget(std::uint8_t protocol, const SocketFound& socket);

  SocketCloseWatch closes_;
  ProcProcessIdentifier identifier_;
  MakerNames makers_{identifier_};
  bool lookupStarted_ = false;
  std::unique_ptr<SocketOwnerHook> hook_;  // set before the queue runs, gone after it stops
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::uint32_t> owners_;  // socket inode -> process id
  std::set<std::uint32_t> unowned_;  // sockets no process held at the last scan after them
  // AF_INET6 sockets that carry IPv4, by cookie, with the listing they were last seen before;
  // forgotten when they close or a later listing lacks them.
  struct DualStack {
    SocketState state;
    std::uint64_t listing = 0;
  };
  std::mutex dualStackMutex_;
  std::unordered_map<std::uint64_t, DualStack> dualStack_;
  std::uint64_t listings_ = 0;
  // How owners were found: from the hook, from the hook through the listener, by a scan, not.
  std::atomic<std::uint64_t> hooked_{0}, listened_{0}, scanned_{0}, unfound_{0};
  // How sockets were found by flow: told by the connect hook, or asked of sock_diag.
  std::atomic<std::uint64_t> told_{0}, asked_{0};
};

}  // namespace pylo
