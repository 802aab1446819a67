#include "app/link/process_info.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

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

std::optional<std::string> GetProcessImagePath(std::uint32_t processId) {
  std::error_code error;
  const auto target =
      std::filesystem::read_symlink("/proc/" + std::to_string(processId) + "/exe", error);
  if (error) return std::nullopt;
  std::string path = target.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  if (path.empty()) return std::nullopt;
  return path;
}

bool EnableDebugPrivilege(bool enable) {
  const bool adjusted = AdjustPtraceCapability(enable);
  return adjusted || ::geteuid() == 0;
}

}  // namespace kest
