#include "driver/linux/socket_owner_hook.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <sstream>

#include "driver/linux/bpf/socket_owner_record.h"
#include "driver/linux/log.h"

// The hook's object file, compiled for BPF at build time and carried inside the daemon.
asm(".pushsection .rodata\n"
    ".balign 8\n"
    "pylo_socket_owner_object:\n"
    ".incbin \"" PYLO_SOCKET_OWNER_OBJECT
    "\"\n"
    "pylo_socket_owner_object_end:\n"
    ".popsection\n");
extern "C" const char pylo_socket_owner_object[];
extern "C" const char pylo_socket_owner_object_end[];

namespace pylo {
namespace {

// libbpf's own chatter would fill the daemon's log at every start; why a load failed is
// reported by the caller instead.
int QuietLibbpf(libbpf_print_level, const char*, va_list) { return 0; }

std::string Failure(const char* step, int error) {
  return std::string(step) + ": " + std::strerror(error < 0 ? -error : error);
}

// mountinfo escapes blanks and backslashes in paths as three octal digits.
std::string Unescaped(const std::string& field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      path += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

// A cgroup2 mount of the hierarchy's root (a mount of a sub-cgroup would miss the rest).
std::optional<std::string> MountedCgroupRoot() {
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountinfo, line)) {
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos) continue;
    std::istringstream before(line.substr(0, separator));
    std::istringstream after(line.substr(separator + 3));
    std::string id, parent, device, root, mountPoint, type;
    before >> id >> parent >> device >> root >> mountPoint;
    after >> type;
    if (type == "cgroup2" && root == "/") return Unescaped(mountPoint);
  }
  return std::nullopt;
}

int MountPrivateCgroupRoot(std::string& whyNot) {
  char folder[] = "/run/pylo-cgroup-XXXXXX";
  if (!mkdtemp(folder)) {
    whyNot = Failure("no folder for a cgroup2 mount", errno);
    return -1;
  }
  int fd = -1;
  if (mount("cgroup2", folder, "cgroup2", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    whyNot = Failure("mounting cgroup2", errno);
  } else {
    fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) whyNot = Failure("opening the cgroup2 mount", errno);
    umount2(folder, MNT_DETACH);
  }
  rmdir(folder);
  return fd;
}

}  // namespace

int OpenCgroupRoot(std::string& whyNot) {
  if (const auto mounted = MountedCgroupRoot()) {
    const int fd = open(mounted->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  return MountPrivateCgroupRoot(whyNot);
}

std::unique_ptr<SocketOwnerHook> SocketOwnerHook::Attach(std::string& whyNot) {
  libbpf_set_print(QuietLibbpf);
  std::unique_ptr<SocketOwnerHook> hook(new SocketOwnerHook);
  hook->object_ = bpf_object__open_mem(
      pylo_socket_owner_object,
      static_cast<std::size_t>(pylo_socket_owner_object_end - pylo_socket_owner_object), nullptr);
  if (!hook->object_) {
    whyNot = Failure("opening the BPF object", errno);
    return nullptr;
  }
  if (const int error = bpf_object__load(hook->object_); error != 0) {
    whyNot = Failure("loading the socket creation hook", error);
    return nullptr;
  }
  hook->map_ = bpf_object__find_map_fd_by_name(hook->object_, "socket_owners");
  bpf_program* create = bpf_object__find_program_by_name(hook->object_, "record_socket_owner");
  bpf_program* release = bpf_object__find_program_by_name(hook->object_, "forget_socket_owner");
  if (hook->map_ < 0 || !create || !release) {
    whyNot = "the BPF object lacks its programs";
    return nullptr;
  }
  bpf_program* connect = bpf_object__find_program_by_name(hook->object_, "announce_connect");
  // Opened before the hooks run, so that the ring holds every socket they see.
  std::string ringWhyNot;
  const bool ring = hook->OpenRing(ringWhyNot);
  const int cgroup = OpenCgroupRoot(whyNot);
  if (cgroup < 0) return nullptr;
  // Links go with the last descriptor that holds them, so the hooks cannot outlive the daemon.
  hook->created_ = bpf_program__attach_cgroup(create, cgroup);
  const int createError = errno;
  if (hook->created_) hook->released_ = bpf_program__attach_cgroup(release, cgroup);
  const int releaseError = errno;
  // Without the release hook the ring would not tell when a connect's socket has gone.
  if (hook->released_ && ring && connect)
    hook->connecting_ = bpf_program__attach_cgroup(connect, cgroup);
  const int connectError = errno;
  close(cgroup);
  if (!hook->created_) {
    whyNot = Failure("attaching the socket creation hook", createError);
    return nullptr;
  }
  // Without the release hook records would only leave the map when it is full; still usable.
  if (!hook->released_) {
    whyNot = Failure("attaching the socket release hook", releaseError);
  } else if (!ring) {
    whyNot = ringWhyNot + "; owners are read from the hook's map";
  } else if (!hook->connecting_) {
    whyNot = Failure("attaching the connect hook (connects are looked up in sock_diag)",
                     connect ? connectError : ENOENT);
  }
  return hook;
}

bool SocketOwnerHook::OpenRing(std::string& whyNot) {
  const int ring = bpf_object__find_map_fd_by_name(object_, "socket_events");
  const int lost = bpf_object__find_map_fd_by_name(object_, "socket_events_lost");
  if (ring < 0 || lost < 0) {
    whyNot = "the BPF object lacks its ring";
    return false;
  }
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, page, PROT_READ, MAP_SHARED, lost, 0);
  if (mapped == MAP_FAILED) {
    whyNot = Failure("mapping the ring's loss counter", errno);
    return false;
  }
  ring_ = ring_buffer__new(ring, &SocketOwnerHook::OnRecord, this, nullptr);
  if (!ring_) {
    whyNot = Failure("opening the ring", errno);
    munmap(mapped, page);
    return false;
  }
  lost_ = static_cast<const std::uint64_t*>(mapped);
  lostMappingSize_ = page;
  lostSeen_ = __atomic_load_n(lost_, __ATOMIC_ACQUIRE);
  return true;
}

SocketOwnerHook::~SocketOwnerHook() {
  if (connecting_) bpf_link__destroy(connecting_);
  if (released_) bpf_link__destroy(released_);
  if (created_) bpf_link__destroy(created_);
  if (ring_) ring_buffer__free(ring_);
  if (lost_) munmap(const_cast<std::uint64_t*>(lost_), lostMappingSize_);
  if (object_) bpf_object__close(object_);
}

int SocketOwnerHook::OnRecord(void* hook, void* data, std::size_t size) {
  auto& self = *static_cast<SocketOwnerHook*>(hook);
  const auto event = ParseSocketEvent(ByteSpan(static_cast<const std::byte*>(data), size));
  if (event)
    self.book_.Apply(*event);
  else
    LogLimited("socket hooks: refused a ring record of %zu bytes", size);
  return 0;
}

void SocketOwnerHook::DrainLocked() {
  if (!ring_) return;
  // Read before the ring: a loss counted after this is seen at the next drain, and what it
  // lost happened after the packet being judged was queued.
  const std::uint64_t lost = __atomic_load_n(lost_, __ATOMIC_ACQUIRE);
  book_.Age(SocketEventBook::Clock::now());
  ring_buffer__consume(ring_);
  if (lost != lostSeen_) {
    // What the ring still held may be followed by a release it lost: nothing read is trusted.
    lostSeen_ = lost;
    book_.Forget();
    LogLimited("socket hooks: the ring was full and lost events; asking the kernel meanwhile");
  }
}

void SocketOwnerHook::Drain() {
  std::lock_guard lock(mutex_);
  DrainLocked();
}

std::optional<SocketFound> SocketOwnerHook::Connecting(const Flow& flow) {
  if (!TellsConnects()) return std::nullopt;
  std::lock_guard lock(mutex_);
  DrainLocked();
  return book_.Connecting(flow);
}

std::optional<SocketMaker> SocketOwnerHook::Find(std::uint64_t cookie) {
  if (ring_) {
    std::lock_guard lock(mutex_);
    DrainLocked();
    if (auto maker = book_.Maker(cookie)) return maker;
  }
  socket_owner_record record{};
  if (bpf_map_lookup_elem(map_, &cookie, &record) != 0) return std::nullopt;
  SocketMaker maker;
  maker.processId = record.tgid;
  maker.command.assign(record.comm, strnlen(record.comm, sizeof record.comm));
  maker.created = record.created;
  maker.started = record.started;
  return maker;
}

}  // namespace pylo
