#include "driver/linux/linux_socket_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "driver/linux/log.h"

namespace pylo {
namespace {

SocketFound FoundOf(const SocketState& state) {
  return {state.inode,         state.protocol == IPPROTO_TCP && state.linuxState == kTcpListenState,
          state.localAddress,  state.localPort,
          state.remoteAddress, state.remotePort,
          state.Cookie(),      state.uid};
}

std::optional<std::uint32_t> Number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SocketFound> LinuxSocketLayer::FindSocket(const Flow& flow) {
  // The hook told of the connect just before its SYN left, and no other socket can have the
  // flow until that one is released.
  if (hook_ && flow.protocol == IPPROTO_TCP) {
    if (auto connecting = hook_->Connecting(flow)) {
      ++told_;
      return connecting;
    }
  }
  ++asked_;
  const auto state = LookUpSocket(flow.protocol, flow.localAddress, flow.localPort,
                                  flow.remoteAddress, flow.remotePort);
  if (!state) return std::nullopt;
  RememberDualStack(*state);
  return FoundOf(*state);
}

void LinuxSocketLayer::RememberDualStack(const SocketState& state) {
  if (state.family != AF_INET6) return;
  std::lock_guard lock(dualStackMutex_);
  dualStack_[state.Cookie()] = {state, listings_};
}

void LinuxSocketLayer::StartOwnerLookup(OwnerLookup lookup) {
  lookupStarted_ = true;
  if (lookup == OwnerLookup::kScan) {
    LogInfo("socket owners: found by scanning the processes' descriptors, as asked");
    return;
  }
  std::string whyNot;
  hook_ = SocketOwnerHook::Attach(whyNot);
  if (!hook_) {
    LogError(
        "socket owners: no socket creation hook (%s); found by scanning the processes' "
        "descriptors instead",
        whyNot.c_str());
    return;
  }
  if (!whyNot.empty()) LogError("socket owners: %s", whyNot.c_str());
  LogInfo("socket owners: recorded by the socket creation hook");
}

void LinuxSocketLayer::StopOwnerLookup() {
  if (!std::exchange(lookupStarted_, false)) return;
  hook_.reset();
  const auto count = [](const std::atomic<std::uint64_t>& n) {
    return static_cast<unsigned long long>(n.load());
  };
  LogInfo(
      "socket owners: %llu recorded by the hook, %llu by their listener's, %llu found by "
      "scanning, %llu not found",
      count(hooked_), count(listened_), count(scanned_), count(unfound_));
  LogInfo("sockets found by flow: %llu told by the connect hook, %llu asked of sock_diag",
          count(told_), count(asked_));
}

ProcessIdentity LinuxSocketLayer::OwnerOf(std::uint8_t protocol, const SocketFound& socket) {
  if (hook_) {
    if (const auto maker = hook_->Find(socket.cookie)) {
      ++hooked_;
      return makers_.Name(*maker);
    }
    if (const auto maker = ListenerMaker(protocol, socket)) {
      ++listened_;
      return makers_.Name(*maker);
    }
  }
  const auto owner = ScannedOwner(socket);
  // A process gone before it could be found is named as any owner that cannot be read.
  if (!owner) {
    ++unfound_;
    return {};
  }
  ++scanned_;
  return identifier_.Identify(*owner);
}

// An accepted connection is made by the kernel, not by a program: it belongs to whoever made
// the listener it came through, which the kernel finds as it would for a new SYN.
std::optional<SocketMaker> LinuxSocketLayer::ListenerMaker(std::uint8_t protocol,
                                                           const SocketFound& socket) {
  if (protocol != IPPROTO_TCP || socket.listening) return std::nullopt;
  const auto listener = LookUpSocket(IPPROTO_TCP, socket.localAddress, socket.localPort, 0, 0);
  if (!listener || listener->linuxState != kTcpListenState) return std::nullopt;
  return hook_->Find(listener->Cookie());
}

// For sockets the hook did not see: made before the daemon, or without the hook at all.
std::optional<std::uint32_t> LinuxSocketLayer::ScannedOwner(const SocketFound& socket) {
  std::lock_guard lock(mutex_);
  const std::uint32_t inode = socket.inode;
  // A socket new to us is worth a scan; one that nobody held at a later scan (the kernel's
  // own) is not worth another. Its maker's processes come first, then everyone's.
  if (!owners_.contains(inode) && !unowned_.contains(inode)) {
    ScanOwners(socket.uid);
    if (!owners_.contains(inode)) ScanOwners(std::nullopt);
    if (!owners_.contains(inode)) unowned_.insert(inode);
  }
  if (const auto it = owners_.find(inode); it != owners_.end()) return it->second;
  return std::nullopt;
}

// Done when a socket is new to us. A scan of everyone starts afresh; one user's adds to it.
void LinuxSocketLayer::ScanOwners(std::optional<std::uint32_t> uid) {
  if (!uid) owners_.clear();
  DIR* processes = opendir("/proc");
  if (!processes) return;
  constexpr std::string_view kSocketPrefix = "socket:[";
  while (const dirent* process = readdir(processes)) {
    const auto pid = Number(process->d_name);
    if (!pid) continue;
    struct stat folder;
    // A process folder belongs to the process's user.
    if (uid &&
        (fstatat(dirfd(processes), process->d_name, &folder, 0) != 0 || folder.st_uid != *uid))
      continue;
    const std::string fdFolder = "/proc/" + std::string(process->d_name) + "/fd";
    DIR* descriptors = opendir(fdFolder.c_str());
    if (!descriptors) continue;
    while (const dirent* descriptor = readdir(descriptors)) {
      char target[64];
      const ssize_t length =
          readlinkat(dirfd(descriptors), descriptor->d_name, target, sizeof target - 1);
      if (length <= 0) continue;
      const std::string_view text(target, static_cast<std::size_t>(length));
      if (!text.starts_with(kSocketPrefix) || !text.ends_with(']')) continue;
      const auto inode =
          Number(text.substr(kSocketPrefix.size(), text.size() - kSocketPrefix.size() - 1));
      if (inode) owners_.emplace(*inode, *pid);  // the first holder found names it
    }
    closedir(descriptors);
  }
  closedir(processes);
}

void LinuxSocketLayer::Destroy(std::uint8_t protocol, const SocketFound& socket) {
  DestroySocket(RefusalTarget(protocol, socket));
}

SocketState LinuxSocketLayer::RefusalTarget(std::uint8_t protocol, const SocketFound& socket) {
  {
    std::lock_guard lock(dualStackMutex_);
    if (const auto it = dualStack_.find(socket.cookie); it != dualStack_.end())
      return it->second.state;
  }
  // Named as AF_INET otherwise: the kernel looks such a request up as it would a packet, which
  // finds a dual-stack socket not met here as well, and the cookie keeps it to this one.
  SocketState state = Ipv4SocketState(protocol, socket.localAddress, socket.localPort,
                                      socket.remoteAddress, socket.remotePort, socket.cookie);
  state.inode = socket.inode;
  return state;
}

bool LinuxSocketLayer::TakeClosedSockets(const std::function<void(std::uint64_t cookie)>& closed) {
  return closes_.Take([&](std::uint64_t cookie) {
    {
      std::lock_guard lock(dualStackMutex_);
      dualStack_.erase(cookie);
    }
    closed(cookie);
  });
}

std::optional<std::map<std::uint32_t, LiveSocket>> LinuxSocketLayer::LiveSockets() {
  std::uint64_t listing = 0;
  {
    std::lock_guard lock(dualStackMutex_);
    listing = ++listings_;
  }
  // The ring is read here too, so that it never fills while no packet needs it.
  if (hook_) hook_->Drain();
  const auto sockets = DumpSockets();
  if (!sockets) return std::nullopt;
  std::map<std::uint32_t, LiveSocket> live;
  std::set<std::uint64_t> liveCookies;
  for (const auto& [inode, state] : *sockets) {
    live[inode] = {state.protocol, FoundOf(state)};
    liveCookies.insert(state.Cookie());
    RememberDualStack(state);
  }
  {
    // What was met after the listing began is not in it, and stays.
    std::lock_guard lock(dualStackMutex_);
    std::erase_if(dualStack_, [&](const auto& known) {
      return known.second.listing < listing && !liveCookies.contains(known.first);
    });
  }
  std::lock_guard lock(mutex_);
  std::erase_if(owners_, [&](const auto& owner) { return !live.contains(owner.first); });
  std::erase_if(unowned_, [&](std::uint32_t inode) { return !live.contains(inode); });
  return live;
}

}  // namespace pylo
