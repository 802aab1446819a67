// Files of the program folder: bounded reads, and replacement that a crash cannot tear.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// Replaces the file at `path` with `bytes`: they go to a new file beside it, which is flushed
// to disk and then renamed over the old one, so that a crash or a failed write leaves either
// the old file or the new one whole, never a torn one. The old file's permission bits are
// kept (0644 for a new file). False, with the old file untouched and no temporary file left,
// when any step fails.
bool ReplaceFileAtomically(const std::string& path, pylo::ByteSpan bytes,
                           const WriteCall& write = PosixWrite);

}  // namespace kest
