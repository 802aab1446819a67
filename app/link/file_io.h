// Files of the program folder: bounded reads, and replacement that a crash cannot tear.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/logic/byte_io.h"

namespace kest {

// One write(2) call; the save takes it as a seam so that tests can fail it partway.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;
ssize_t PosixWrite(int fd, const void* data, std::size_t size);

// A file opened for reading, read from its start in pieces.
class ReadOnlyFile {
 public:
  static std::optional<ReadOnlyFile> Open(const std::string& path);
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&&) = delete;
  ~ReadOnlyFile();

  // The next `count` bytes, or nothing when the file ends first or a read fails. Never
  // allocates more than the file holds, whatever `count` a header claims.
  std::optional<std::vector<std::byte>> Read(std::uint64_t count);

 private:
  explicit ReadOnlyFile(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::uint64_t position_ = 0;
};

// What writing a file does to one already at its path.
enum class WhenPresent {
  kReplace,  // the new file takes its place, keeping its permission bits
  kFail,     // nothing is written: a file that must never overwrite another
};

// Writes `bytes` as the file at `path`: they go to a hidden new file beside it, which is
// flushed to disk and only then put in place, so that a crash or a failed write leaves either
// the old file or the new one whole, never a torn one. A new file gets 0644. False, with any
// old file untouched and no temporary file left, when any step fails. An empty `write` is
// the plain write(2).
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         WhenPresent whenPresent = WhenPresent::kReplace,
                         const WriteCall& write = PosixWrite);
bool WriteFileAtomically(const std::string& path, pylo::ByteSpan bytes,
                         WhenPresent whenPresent = WhenPresent::kReplace,
                         const WriteCall& write = PosixWrite);

}  // namespace kest
