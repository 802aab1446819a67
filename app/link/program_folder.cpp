/*
 * Gives the program folder with a trailing slash: KEST_HOME when it is set and non-empty,
 * otherwise the folder of /proc/self/exe, and the current folder when that link cannot be read.
 */
#include "app/link/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kest {

std::string ProgramFolder() {
  std::string folder;
  if (const char* home = std::getenv("KEST_HOME"); home && *home) {
    folder = home;
  } else {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    folder =
        error ? std::filesystem::current_path(error).string() : executable.parent_path().string();
  }
  // "/opt/kest" becomes "/opt/kest/", while "/opt/kest/" is kept as it is.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace kest
