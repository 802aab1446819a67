/*
 * Picks a lock folder and holds an exclusive flock on a lock file in it for as long as the
 * SingleInstance object lives. An absolute $XDG_RUNTIME_DIR is used as given; otherwise a per-uid
 * folder is made or reused, and only after its owner and mode are checked. Acquire keeps the
 * descriptor after a successful flock, so the lock lasts until the destructor or the process's
 * exit closes it.
 */
#include "app/link/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kest {
namespace {

// A folder another user could write would let them take or swap the lock file.
bool OwnFolderClosedToOthers(const std::string& folder) {
  // lstat rather than stat, so a symbolic link at this name fails the S_ISDIR test instead of
  // being followed.
  struct stat s {};
  return ::lstat(folder.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == ::geteuid() &&
         (s.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<std::string> RuntimeFolderFrom(const char* xdgRuntimeDir,
                                             const std::string& fallbackRoot) {
  if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') return std::string(xdgRuntimeDir);
  const std::string folder = fallbackRoot + "/kest-" + std::to_string(::geteuid());
  // EEXIST is not a failure: a folder left by an earlier run is reused, but only after the check
  // below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!OwnFolderClosedToOthers(folder)) return std::nullopt;
  return folder;
}

std::optional<std::string> RuntimeFolder() {
  return RuntimeFolderFrom(std::getenv("XDG_RUNTIME_DIR"), "/tmp");
}

SingleInstance::SingleInstance() : SingleInstance(RuntimeFolder()) {}

SingleInstance::SingleInstance(std::optional<std::string> folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> SingleInstance::LockPath() const {
  if (!folder_) return std::nullopt;
  return *folder_ + "/" + kInstanceLockName + ".lock";
}

bool SingleInstance::Acquire() {
  // Cleared first so that an early return never reports an older failure.
  heldByAnother_ = false;
  if (fd_ >= 0) return true;
  const auto path = LockPath();
  if (!path) return false;
  // Close-on-exec: a program we start must not inherit, and so keep, the lock.
  const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  int locked = 0;
  // A flock interrupted by a signal is retried; any other failure ends the attempt.
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Other errors leave the flag false, the same as when there is no lock file.
    heldByAnother_ = errno == EWOULDBLOCK;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace kest
