/*
 * Loads dorv.so by absolute path from a folder, calls its SetWMIFW entry once and unloads the
 * library again, and every failure along the way yields 0. CallSetWMIFW takes the folder from
 * ProgramFolder, and the two announce calls only fix the last two numbers passed.
 */
#include "app/link/dorv_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "app/link/program_folder.h"

namespace kest {

int CallSetWMIFW(const std::string& text, int a, int b) {
  return CallSetWMIFWFrom(ProgramFolder(), text, a, b);
}

int CallSetWMIFWFrom(const std::string& folder, const std::string& text, int a, int b) {
  // An absolute path: the loader must never go looking for a library of that name elsewhere.
  std::error_code error;
  const auto path = std::filesystem::absolute(std::filesystem::path(folder) / "dorv.so", error);
  if (error || !std::filesystem::is_regular_file(path, error)) return 0;
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 0;
  using SetWMIFW = int (*)(const char*, int, int);
  int result = 0;
  // A library without the SetWMIFW symbol is still closed and gives 0, the same as a missing file,
  // so a caller cannot tell the two apart.
  if (void* entry = ::dlsym(library, "SetWMIFW"))
    result = reinterpret_cast<SetWMIFW>(entry)(text.c_str(), a, b);
  ::dlclose(library);
  return result;
}

int AnnounceRunningVersion(const std::string& folder, const std::string& version) {
  return CallSetWMIFWFrom(folder, version, 0, 1);
}

int AnnounceExit(const std::string& folder, const std::string& version) {
  return CallSetWMIFWFrom(folder, version, 0, 0);
}

}  // namespace kest
