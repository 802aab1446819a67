#include "app/link/system_names.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace kest {

std::string ComputerName() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "Unkown";
  return name.data();
}

std::string UserName() {
  const uid_t uid = ::geteuid();
  // The entry's texts go into a buffer of the caller's; grow it while it is too small.
  for (std::size_t size = 1024; size <= (1 << 20); size *= 4) {
    std::vector<char> buffer(size);
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE) continue;
    if (error == 0 && found && found->pw_name && *found->pw_name) return found->pw_name;
    break;
  }
  return std::to_string(uid);
}

}  // namespace kest
