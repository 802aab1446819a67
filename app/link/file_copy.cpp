/*
 * CopyFileTo holds both files in Descriptor owners, so every early return closes them. It then
 * moves data in 32768-byte pieces: ReadPiece fills a piece and WriteAll writes it, until a short
 * piece marks the end of the source.
 */
#include "app/link/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace kest {
namespace {

constexpr std::size_t kPieceSize = 32768;

// Owns one descriptor; a negative value means nothing to close. Close clears fd_ first, so the
// destructor never closes it a second time.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  // Closing reports the last write error some file systems hold back until then.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Fills the piece unless the file ends first; the count read, or -1 on an error.
ssize_t ReadPiece(int fd, std::array<char, kPieceSize>& piece) {
  std::size_t done = 0;
  while (done < piece.size()) {
    const ssize_t n = ::read(fd, piece.data() + done, piece.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of file: returns the partial count, and the caller takes that short piece as the last
    // one.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool CopyFileTo(const std::string& source, const std::string& target) {
  if (source == target) return true;
  Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.Get() < 0) return false;
  // Created with 0666 less the process umask; an existing target is truncated before any byte is
  // read.
  Descriptor output(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (output.Get() < 0) return false;
  std::array<char, kPieceSize> piece;
  ssize_t got = 0;
  do {
    got = ReadPiece(input.Get(), piece);
    if (got < 0 || !WriteAll(output.Get(), piece.data(), static_cast<std::size_t>(got)))
      return false;
  } while (static_cast<std::size_t>(got) == piece.size());
  // Only the success path checks close; early returns let the destructor close without looking at
  // the result.
  return output.Close();
}

}  // namespace kest
