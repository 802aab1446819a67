/*
 * Appends one-line records to a text file named by the date. AppendReport chooses the answered or
 * unanswered folder and flattens the text to one line ending in CR LF. AppendToFile then creates
 * the folder when needed and writes in append mode.
 */
#include "app/link/access_reports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/link/run_log.h"

namespace kest {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin without progress; after a short
    // write the rest is sent.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

}  // namespace

bool AppendToFile(const std::string& folder, const std::string& fileName, std::string_view bytes) {
  std::error_code error;
  // An existing folder is no error here, but a missing parent folder is.
  std::filesystem::create_directory(folder, error);
  if (error) return false;
  const std::string path = (std::filesystem::path(folder) / fileName).string();
  // O_APPEND: every write lands at the end, whatever else has the file open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  const bool closed = ::close(fd) == 0;
  return written && closed;
}

bool AppendReport(const std::string& programFolder, std::string_view text, bool answered,
                  const Clock& clock) {
  const std::string folder =
      (std::filesystem::path(programFolder) / (answered ? kAnsweredReportFolder : kReportFolder))
          .string();
  return AppendToFile(folder, DateText(clock.Now().date()) + ".txt", OneLine(text) + "\r\n");
}

}  // namespace kest
