#include "app/link/process_info.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace kest {
namespace {

// The two 32-bit words of each capability set, as capget and capset exchange them.
struct CapabilitySets {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool ReadCapabilities(CapabilitySets& sets) {
  return ::syscall(SYS_capget, &sets.header, sets.data) == 0;
}

bool WriteCapabilities(CapabilitySets& sets) {
  sets.header.pid = 0;
  return ::syscall(SYS_capset, &sets.header, sets.data) == 0;
}

constexpr unsigned kWord = CAP_TO_INDEX(CAP_SYS_PTRACE);
constexpr std::uint32_t kMask = CAP_TO_MASK(CAP_SYS_PTRACE);

// Raises or drops CAP_SYS_PTRACE in the effective set; false when it is not permitted.
bool AdjustPtraceCapability(bool enable) {
  CapabilitySets sets;
  if (!ReadCapabilities(sets) || (sets.data[kWord].permitted & kMask) == 0) return false;
  const bool effective = (sets.data[kWord].effective & kMask) != 0;
  if (effective == enable) return true;
  if (enable)
    sets.data[kWord].effective |= kMask;
  else
    sets.data[kWord].effective &= ~kMask;
  return WriteCapabilities(sets);
}

}  // namespace

std::optional<std::string> GetProcessImagePath(std::uint32_t processId,
                                               const std::string& procRoot) {
  const std::string link = procRoot + "/" + std::to_string(processId) + "/exe";
  // Links under /proc report no size and readlink cuts silently: grow until the target fits.
  for (std::size_t size = 4096; size <= (1u << 20); size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) == buffer.size()) continue;
    std::string_view target(buffer.data(), static_cast<std::size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) target.remove_suffix(kDeleted.size());
    if (!target.starts_with('/')) return std::nullopt;
    return std::string(target);
  }
  return std::nullopt;
}

bool EnableDebugPrivilege(bool enable) {
  const bool adjusted = AdjustPtraceCapability(enable);
  return adjusted || ::geteuid() == 0;
}

}  // namespace kest
