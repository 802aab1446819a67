/*
 * Reads PID/exe under procRoot with readlink, doubling the buffer from 4096 bytes up to 1 MiB, and
 * returns the absolute target with a trailing " (deleted)" removed.
 */
#include "app/link/proc_image_path.h"

#include <unistd.h>

#include <string_view>
#include <vector>

namespace kest {

std::optional<std::string> ProcImagePath(std::uint32_t processId, const std::string& procRoot) {
  const std::string link = procRoot + "/" + std::to_string(processId) + "/exe";
  // Links under /proc report no size and readlink cuts silently: grow until the target fits.
  for (std::size_t size = 4096; size <= (1u << 20); size *= 2) {
    std::vector<char> buffer(size);
    // readlink adds no terminator and returns the length it copied.
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    // A length equal to the buffer may mean the target was cut, so the next, doubled size is
    // tried; after the 1 MiB try, nothing is given.
    if (static_cast<std::size_t>(length) == buffer.size()) continue;
    std::string_view target(buffer.data(), static_cast<std::size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) target.remove_suffix(kDeleted.size());
    // A target that is not an absolute path gives nothing.
    if (!target.starts_with('/')) return std::nullopt;
    return std::string(target);
  }
  return std::nullopt;
}

}  // namespace kest
