/*
 * Reads a process's identity from the files under a /proc-style root. Identify follows the exe
 * link, retrying readlink with a larger buffer until the target fits. It strips the kernel's
 * deleted mark and takes the last path component as the name, falling back to the comm file when
 * the link is unreadable or empty. CommandName reads comm alone, and StartTicks parses the stat
 * line from its last closing bracket. Every lookup reads the files afresh and answers empty or
 * nothing once the process has gone.
 */
#include "driver/linux/proc_process_identifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pylo {
namespace {

// Links under /proc report no size, and readlink cuts silently: grow until the target fits.
std::optional<std::string> ReadLink(const std::string& path) {
  constexpr std::size_t kLimit = 1 << 20;
  // Sizes run 4096, 8192 and so on up to 1 MiB, so there are at most nine tries before giving up.
  for (std::size_t size = 4096; size <= kLimit; size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    // A result equal to the buffer size may have been cut, so only a strictly shorter one is
    // taken: a 4096-byte target goes on to the 8192-byte buffer.
    if (static_cast<std::size_t>(length) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(length));
  }
  // A target of 1 MiB or more gives nothing, just as any readlink error does.
  return std::nullopt;
}

// The command name is at most 16 bytes; a little more is read to drop its newline only.
std::string ReadCommandName(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::array<char, 64> buffer{};
  const ssize_t length = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  // A failed or empty read gives an empty name, the same answer as a missing file.
  if (length <= 0) return {};
  std::string name(buffer.data(), static_cast<std::size_t>(length));
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string_view WithoutDeletedMark(std::string_view target) {
  constexpr std::string_view kDeleted = " (deleted)";
  // Only a trailing mark is removed: "/usr/bin/app (deleted)" becomes "/usr/bin/app".
  if (target.ends_with(kDeleted)) target.remove_suffix(kDeleted.size());
  return target;
}

}  // namespace

std::string ProcProcessIdentifier::CommandName(std::uint32_t processId) const {
  return ReadCommandName(procRoot_ + "/" + std::to_string(processId) + "/comm");
}

std::optional<std::uint64_t> ProcProcessIdentifier::StartTicks(std::uint32_t processId) const {
  const std::string path = procRoot_ + "/" + std::to_string(processId) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 1024> buffer{};
  const ssize_t length = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  if (length <= 0) return std::nullopt;
  // The command name in brackets may hold anything, brackets and blanks too: count the fields
  // from the last closing bracket. The start time is the 20th field after it.
  const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t bracket = text.rfind(')');
  if (bracket == std::string_view::npos) return std::nullopt;
  std::size_t position = bracket + 1;
  // Counting from zero after the bracket, field 0 is the line's 3rd field (state), so field 19 is
  // its 22nd, the start time.
  for (int field = 0; field < 20; ++field) {
    position = text.find_first_not_of(' ', position);
    if (position == std::string_view::npos) return std::nullopt;
    // find gives npos on the last field, which min turns into the text's end, so that field runs
    // to the end of what was read.
    const std::size_t end = std::min(text.find(' ', position), text.size());
    if (field == 19) {
      std::uint64_t ticks = 0;
      const auto [last, error] = std::from_chars(text.data() + position, text.data() + end, ticks);
      // The whole field up to the blank must parse as a number; anything left over gives nothing.
      if (error != std::errc() || last != text.data() + end) return std::nullopt;
      return ticks;
    }
    position = end;
  }
  return std::nullopt;
}

ProcProcessIdentifier::ProcProcessIdentifier(std::string procRoot)
    : procRoot_(std::move(procRoot)) {}

ProcessIdentity ProcProcessIdentifier::Identify(std::uint32_t processId) {
  ProcessIdentity identity;
  identity.processId = processId;
  const std::string folder = procRoot_ + "/" + std::to_string(processId) + "/";
  const std::optional<std::string> target = ReadLink(folder + "exe");
  // An unreadable link, and one that is nothing but the deleted mark, both leave path empty and
  // send the lookup to comm.
  const std::string_view path = target ? WithoutDeletedMark(*target) : std::string_view();
  if (!path.empty()) {
    // "/usr/bin/curl" gives "curl"; a path without a slash is taken whole as the name.
    const std::size_t slash = path.rfind('/');
    identity.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    identity.imagePath = std::string(path);
  } else {
    // With no usable link, imagePath is left unset and only the comm name identifies the process.
    identity.name = ReadCommandName(folder + "comm");
  }
  return identity;
}

}  // namespace pylo
