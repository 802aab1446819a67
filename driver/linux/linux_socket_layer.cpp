#include "driver/linux/linux_socket_layer.h"

#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>

namespace pylo {
namespace {

SocketFound FoundOf(const SocketState& state) {
  return {state.inode,         state.protocol == IPPROTO_TCP && state.linuxState == kTcpListenState,
          state.localAddress,  state.localPort,
          state.remoteAddress, state.remotePort,
          state.Cookie()};
}

std::optional<std::uint32_t> Number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SocketFound> LinuxSocketLayer::FindSocket(const Flow& flow) {
  const auto state = LookUpSocket(flow.protocol, flow.localAddress, flow.localPort,
                                  flow.remoteAddress, flow.remotePort);
  if (!state) return std::nullopt;
  return FoundOf(*state);
}

ProcessIdentity LinuxSocketLayer::OwnerOf(std::uint32_t inode) {
  std::optional<std::uint32_t> owner;
  {
    std::lock_guard lock(mutex_);
    // A socket new to us is worth a scan; one that nobody held at a later scan (the kernel's
    // own) is not worth another.
    if (!owners_.contains(inode) && !unowned_.contains(inode)) {
      ScanOwners();
      if (!owners_.contains(inode)) unowned_.insert(inode);
    }
    if (const auto it = owners_.find(inode); it != owners_.end()) owner = it->second;
  }
  // A process gone before it could be found is named as any owner that cannot be read.
  if (!owner) return {};
  return identifier_.Identify(*owner);
}

// Who holds which socket: every process's descriptors. Done when a socket is new to us.
void LinuxSocketLayer::ScanOwners() {
  owners_.clear();
  DIR* processes = opendir("/proc");
  if (!processes) return;
  constexpr std::string_view kSocketPrefix = "socket:[";
  while (const dirent* process = readdir(processes)) {
    const auto pid = Number(process->d_name);
    if (!pid) continue;
    const std::string fdFolder = "/proc/" + std::string(process->d_name) + "/fd";
    DIR* descriptors = opendir(fdFolder.c_str());
    if (!descriptors) continue;
    while (const dirent* descriptor = readdir(descriptors)) {
      char target[64];
      const std::string link = fdFolder + "/" + descriptor->d_name;
      const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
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
  SocketState state;
  state.inode = socket.inode;
  state.protocol = protocol;
  state.localAddress = socket.localAddress;
  state.localPort = socket.localPort;
  state.remoteAddress = socket.remoteAddress;
  state.remotePort = socket.remotePort;
  state.cookie[0] = static_cast<std::uint32_t>(socket.cookie);
  state.cookie[1] = static_cast<std::uint32_t>(socket.cookie >> 32);
  DestroySocket(state);
}

bool LinuxSocketLayer::TakeClosedSockets(const std::function<void(std::uint64_t cookie)>& closed) {
  return closes_.Take(closed);
}

std::optional<std::map<std::uint32_t, LiveSocket>> LinuxSocketLayer::LiveSockets() {
  const auto sockets = DumpSockets();
  if (!sockets) return std::nullopt;
  std::map<std::uint32_t, LiveSocket> live;
  for (const auto& [inode, state] : *sockets) {
    live[inode] = {state.protocol, FoundOf(state)};
  }
  std::lock_guard lock(mutex_);
  std::erase_if(owners_, [&](const auto& owner) { return !live.contains(owner.first); });
  std::erase_if(unowned_, [&](std::uint32_t inode) { return !live.contains(inode); });
  return live;
}

}  // namespace pylo
