// Who made each socket, as the kernel's socket creation hook records it in the making process:
// BPF programs on the cgroup v2 root, read by socket cookie. Finding an owner this way costs
// the same however many processes and descriptors the machine has. What the hooks tell through
// their ring is read from memory; their map answers for what the ring could not hold.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "driver/linux/socket_events.h"
#include "driver/linux/socket_maker.h"

struct bpf_link;
struct bpf_object;
struct ring_buffer;

namespace pylo {

class SocketOwnerHook {
 public:
  // Loaded and attached to every process's sockets; nothing, with the reason in `whyNot`, when
  // this machine will not have it (no privilege, no cgroup v2, a kernel without the hooks).
  // The hooks live as long as this object, and no longer than the process: a killed daemon
  // leaves nothing attached.
  static std::unique_ptr<SocketOwnerHook> Attach(std::string& whyNot);
  ~SocketOwnerHook();
  SocketOwnerHook(const SocketOwnerHook&) = delete;
  SocketOwnerHook& operator=(const SocketOwnerHook&) = delete;

  // The socket's maker, while the socket lives; nothing for a socket made before the hook,
  // made by the kernel itself, or accepted from a listener.
  std::optional<SocketMaker> Find(std::uint64_t cookie);
  // The socket whose IPv4 TCP connect is on this flow, until its program releases it; nothing
  // when the hook did not see that connect (then sock_diag is asked, as for any other packet).
  std::optional<SocketFound> Connecting(const Flow& flow);
  // Reads what the ring holds, so that it never fills while no packet needs it.
  void Drain();
  // Whether connects are told at all (the connect hook may be refused where the rest is not).
  bool TellsConnects() const { return connecting_ != nullptr && ring_ != nullptr; }

 private:
  SocketOwnerHook() = default;
  bool OpenRing(std::string& whyNot);
  void DrainLocked();
  static int OnRecord(void* hook, void* data, std::size_t size);

  bpf_object* object_ = nullptr;
  bpf_link* created_ = nullptr;
  bpf_link* released_ = nullptr;
  bpf_link* connecting_ = nullptr;
  int map_ = -1;

  std::mutex mutex_;  // the ring has one reader at a time, and the book goes with it
  ring_buffer* ring_ = nullptr;
  const std::uint64_t* lost_ = nullptr;  // the hooks' counter, mapped
  std::size_t lostMappingSize_ = 0;
  std::uint64_t lostSeen_ = 0;
  SocketEventBook book_;
};

// The root of a cgroup v2 hierarchy, opened: the one mounted, else a private mount of its own
// (taken down again at once; the descriptor keeps the hierarchy). -1 with `whyNot` on failure.
int OpenCgroupRoot(std::string& whyNot);

}  // namespace pylo
