/*
 * Reads the language file from the program folder and hands the parsed result to ProgramLanguage.
 * ReadLanguageFile opens the file without blocking, accepts only a regular file and reads at most
 * one byte past the size limit. LoadLanguageFile parses those bytes and stores the file, or none,
 * together with the setting.
 */
#include "app/lang/language_file_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/lang/language.h"
#include "app/lang/language_file.h"
#include "app/link/program_folder.h"

namespace kest {
namespace {

// Closes the descriptor when it leaves scope, so each early return releases it; copying is
// deleted, so it is closed only once.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string LanguageFilePath() { return ProgramFolder() + "kest.lng"; }

std::optional<std::vector<std::byte>> ReadLanguageFile(const std::string& path) {
  // Non-blocking, so that a FIFO put in the file's place cannot stall the start-up.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  // One byte more than allowed tells a file that grew past the limit since fstat.
  std::vector<std::byte> bytes(kMaxLanguageFileBytes + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    // Zero from read marks end of file, and a short read just loops for more.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
  }
  // Filling all kMaxLanguageFileBytes + 1 bytes means the file is too large.
  if (filled > kMaxLanguageFileBytes) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

bool LoadLanguageFile(std::optional<int> langSetting) {
  std::optional<LanguageFile> file;
  if (const auto bytes = ReadLanguageFile(LanguageFilePath())) file = ParseLanguageFile(*bytes);
  const bool loaded = file.has_value();
  ProgramLanguage().Load(std::move(file), langSetting);
  return loaded;
}

}  // namespace kest
