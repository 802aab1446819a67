#include "app/link/autostart.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/link/file_io.h"

namespace kest {
namespace {

constexpr char kEntryName[] = "kest.desktop";

std::string EntryPath(const std::string& folder) {
  return folder.empty() ? std::string() : folder + "/" + kEntryName;
}

// One argument of an Exec line: quoted, with the characters the quoting reserves escaped,
// and a percent sign doubled so it is not taken for a field code.
std::string ExecArgument(const std::string& path) {
  std::string argument = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
    argument += c;
    if (c == '%') argument += '%';
  }
  return argument + '"';
}

// The escapes every value of a desktop entry goes through before the Exec rules apply.
std::string EscapeValue(const std::string& value) {
  std::string escaped;
  for (const char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string AutostartFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::string(config) + "/autostart";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::string(home) + "/.config/autostart";
  if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir && *user->pw_dir == '/')
    return std::string(user->pw_dir) + "/.config/autostart";
  return {};
}

bool IsAutostartEnabled() { return IsAutostartEnabled(AutostartFolder()); }

bool IsAutostartEnabled(const std::string& folder) {
  std::error_code error;
  const std::string path = EntryPath(folder);
  return !path.empty() && std::filesystem::exists(path, error);
}

bool SetAutostart(bool on, const std::string& programPath) {
  return SetAutostart(AutostartFolder(), on, programPath);
}

bool SetAutostart(const std::string& folder, bool on, const std::string& programPath) {
  const std::string path = EntryPath(folder);
  if (path.empty()) return false;
  std::error_code error;
  if (!on) {
    std::filesystem::remove(path, error);  // an entry that is not there is off already
    return !error;
  }
  if (programPath.empty()) return false;
  std::filesystem::create_directories(folder, error);
  if (error) return false;
  return WriteFileAtomically(path, AutostartEntryText(programPath));
}

std::string AutostartEntryText(const std::string& programPath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=澄岚防火墙\n"
         "Exec=" +
         EscapeValue(ExecArgument(programPath)) + "\n";
}

}  // namespace kest
