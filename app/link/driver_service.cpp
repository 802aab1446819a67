#include "app/link/driver_service.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include "app/link/file_io.h"

extern char** environ;

namespace kest {
namespace {

// Where bare program names are looked up: root's own folders, not the caller's $PATH.
constexpr const char* kSystemFolders[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};

std::optional<std::string> ResolveProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return name;
  for (const char* folder : kSystemFolders) {
    std::string candidate = std::string(folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The exec functions want writable pointers; they do not write through them.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

std::optional<int> WaitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  return status;
}

bool ExitedCleanly(std::optional<int> status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// In the child of a fork: only async-signal-safe calls from here on.
[[noreturn]] void ExecDetached(char* const* argv, int report, int descriptorLimit) {
  // Our descriptors 0-2 become /dev/null, so the report pipe must sit above them.
  report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
  if (report < 0) ::_exit(127);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
  if (::chdir("/") != 0) ::_exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) ::_exit(127);
  for (int fd = 0; fd < 3; ++fd)
    if (::dup2(null, fd) < 0) ::_exit(127);
  // Every other descriptor of ours is closed; the report pipe closes itself at exec.
  const auto kept = static_cast<unsigned>(report);
  const bool closed =
      (kept == 3 || ::close_range(3, kept - 1, 0) == 0) && ::close_range(kept + 1, ~0u, 0) == 0;
  if (!closed) {
    for (int fd = 3; fd < descriptorLimit; ++fd)
      if (fd != report) ::close(fd);
  }
  ::execv(argv[0], argv);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof(error));
  ::_exit(127);
}

// Quoted and escaped for an ExecStart line, or nothing when the path cannot be written there
// without changing what runs: control characters would start new directives, and '$' would be
// taken for a variable.
std::optional<std::string> ExecStartValue(std::string_view program) {
  if (program.empty() || program.front() != '/') return std::nullopt;
  std::string escaped;
  bool quote = false;
  for (const char c : program) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '$') return std::nullopt;
    if (c == ' ' || c == '"' || c == '\'' || c == '\\') quote = true;
    if (c == '"' || c == '\\') escaped += '\\';
    if (c == '%') escaped += '%';  // "%%" is a plain '%' to systemd's specifiers
    escaped += c;
  }
  return quote ? '"' + escaped + '"' : escaped;
}

bool StartDaemon(ServiceControl& services, const std::string& programFolder) {
  if (services.ServiceManagerRunning())
    return services.Run({"systemctl", "start", kServiceUnitName});
  const std::string program = programFolder + kDaemonFileName;
  return services.MayStartDaemon(program) && services.StartDetached({program});
}

}  // namespace

bool SystemServiceControl::ServiceManagerRunning() {
  std::error_code error;
  return std::filesystem::is_directory("/run/systemd/system", error);
}

bool SystemServiceControl::Run(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  const auto program = ResolveProgram(argv[0]);
  if (!program) return false;
  std::vector<char*> args = ArgvPointers(argv);
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return false;
  sigset_t none;
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int failed =
      ::posix_spawn(&pid, program->c_str(), nullptr, &attributes, args.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  return failed == 0 && ExitedCleanly(WaitForExit(pid));
}

bool SystemServiceControl::MayStartDaemon(const std::string& program) {
  return ::geteuid() == 0 && ProgramOnlyOwnerCanChange(program, 0);
}

bool SystemServiceControl::StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty() || argv[0].front() != '/') return false;
  std::vector<char*> args = ArgvPointers(argv);
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  const int descriptorLimit = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;

  // A child starts the program in a grandchild and ends at once, so the daemon belongs to no
  // process of ours and is reaped by init.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    if (::setsid() < 0) ::_exit(1);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) ExecDetached(args.data(), report[1], descriptorLimit);
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(report[1]);
  const bool forked = child > 0 && ExitedCleanly(WaitForExit(child));
  // The pipe reaches its end without a word once exec succeeded; a failed exec sends errno.
  int execError = 0;
  ssize_t got = -1;
  if (forked) {
    do {
      got = ::read(report[0], &execError, sizeof(execError));
    } while (got < 0 && errno == EINTR);
  }
  ::close(report[0]);
  return forked && got == 0;
}

void SystemServiceControl::Wait(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

bool ProgramOnlyOwnerCanChange(const std::string& program, uid_t owner) {
  struct stat file {};
  struct stat folder {};
  const std::string parent = std::filesystem::path(program).parent_path().string();
  if (::lstat(program.c_str(), &file) != 0 || ::stat(parent.c_str(), &folder) != 0) return false;
  const auto ownedAndClosed = [owner](const struct stat& s) {
    return s.st_uid == owner && (s.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  };
  return S_ISREG(file.st_mode) && (file.st_mode & S_IXUSR) != 0 && ownedAndClosed(file) &&
         S_ISDIR(folder.st_mode) && ownedAndClosed(folder);
}

std::optional<std::string> ServiceUnitText(const std::string& programFolder) {
  const auto execStart = ExecStartValue(programFolder + kDaemonFileName);
  if (!execStart) return std::nullopt;
  std::string text =
      "[Unit]\n"
      "Description=Network Fire Wall\n"
      "After=network-pre.target\n"
      "\n"
      "[Service]\n";
  text += "ExecStart=" + *execStart + "\n";
  text +=
      "Restart=on-failure\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  return text;
}

bool InstallDriver(ServiceControl& services, const std::string& unitFolder,
                   const std::string& programFolder) {
  const auto text = ServiceUnitText(programFolder);
  if (!text || !WriteFileAtomically(unitFolder + "/" + kServiceUnitName, *text, WhenPresent::kFail))
    return false;
  // Without a running systemd there is nothing to reload, but enabling works on the files.
  const bool taken =
      (!services.ServiceManagerRunning() || services.Run({"systemctl", "daemon-reload"})) &&
      services.Run({"systemctl", "enable", kServiceUnitName});
  if (!taken) ::unlink((unitFolder + "/" + kServiceUnitName).c_str());
  return taken;
}

bool OpenDriver(DriverLink& link, ServiceControl& services, const std::string& socketPath,
                const std::string& programFolder) {
  if (link.Connect(socketPath)) return true;
  if (!StartDaemon(services, programFolder)) return false;
  services.Wait(kServiceStartWait);
  return link.Connect(socketPath);
}

}  // namespace kest
