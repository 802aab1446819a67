#include "app/link/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace kest {
namespace {

bool WriteAll(int fd, pylo::ByteSpan bytes, const WriteCall& write) {
  while (!bytes.empty()) {
    const ssize_t written =
        write ? write(fd, bytes.data(), bytes.size()) : ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

mode_t ModeToKeep(const std::string& path) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 07777;
  return 0644;
}

// The rename is only durable once the folder's entry is on disk too. The new file is in
// place whatever this says, so a failure here is not the save's failure.
void SyncFolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ssize_t PosixWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

std::optional<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path) {
  // Not blocking: a FIFO put where a file belongs must not hang the open; Read refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  return ReadOnlyFile(fd);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), position_(other.position_) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::vector<std::byte>> ReadOnlyFile::Read(std::uint64_t count) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (position_ > size || count > size - position_) return std::nullopt;

  std::vector<std::byte> bytes(static_cast<std::size_t>(count));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd_, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // the file shrank under us, or the read failed
    done += static_cast<std::size_t>(got);
  }
  position_ += count;
  return bytes;
}

bool WriteFileAtomically(const std::string& path, pylo::ByteSpan bytes, WhenPresent whenPresent,
                         const WriteCall& write) {
  const std::filesystem::path target(path);
  std::string temporary =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written =
      ::fchmod(fd, ModeToKeep(path)) == 0 && WriteAll(fd, bytes, write) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  bool placed = written && closed;
  if (placed && whenPresent == WhenPresent::kFail) {
    // link(2) refuses an existing name, where rename(2) would replace it.
    placed = ::link(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
  } else if (placed) {
    placed = ::rename(temporary.c_str(), path.c_str()) == 0;
  }
  if (!placed) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolderOf(path);
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, WhenPresent whenPresent,
                         const WriteCall& write) {
  return WriteFileAtomically(path, std::as_bytes(std::span(bytes.data(), bytes.size())),
                             whenPresent, write);
}

}  // namespace kest
