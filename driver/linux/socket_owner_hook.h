// Who made each socket, as the kernel's socket creation hook records it in the making process:
// a BPF program on the cgroup v2 root, read by socket cookie. Finding an owner this way costs
// the same however many processes and descriptors the machine has.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "driver/linux/socket_maker.h"

struct bpf_link;
struct bpf_object;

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
  std::optional<SocketMaker> Find(std::uint64_t cookie) const;

 private:
  SocketOwnerHook() = default;

  bpf_object* object_ = nullptr;
  bpf_link* created_ = nullptr;
  bpf_link* released_ = nullptr;
  int map_ = -1;
};

// The root of a cgroup v2 hierarchy, opened: the one mounted, else a private mount of its own
// (taken down again at once; the descriptor keeps the hierarchy). -1 with `whyNot` on failure.
int OpenCgroupRoot(std::string& whyNot);

}  // namespace pylo
