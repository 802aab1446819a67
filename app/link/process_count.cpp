/*
 * Counts the entries of procRoot whose names are all decimal digits, the per-process folders of
 * /proc. Any error while reading the folder gives 0 rather than a partial count.
 */
#include "app/link/process_count.h"

#include <algorithm>
#include <filesystem>

namespace kest {
namespace {

// Empty names and names such as "self" are not process ids.
bool IsProcessId(const std::string& name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int CountProcesses(const std::string& procRoot) {
  std::error_code error;
  std::filesystem::directory_iterator it(procRoot, error);
  if (error) return 0;
  int count = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    // An error partway through discards the count gathered so far.
    if (error) return 0;
    if (IsProcessId(it->path().filename().string())) ++count;
  }
  return error ? 0 : count;
}

}  // namespace kest
