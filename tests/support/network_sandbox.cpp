/*
 * Builds Linux network namespaces for tests and tears them down again, by running the ip command
 * through posix_spawnp; RunProgram waits for each run and reduces its outcome to an exit status or
 * -1. Make creates the first namespace, and the two-address Make adds a second one joined to it by
 * a veth pair, each step running only if every earlier one succeeded. Listen and InNamespace open
 * sockets from inside a namespace, and StartDaemon runs a program there through ip netns exec. The
 * destructor undoes all of this in order: it stops the daemon, closes the listeners, and deletes
 * the namespaces that the made flags record.
 */
#include "tests/support/network_sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace pylo::testing {
namespace {

// Starts the program without waiting for it and returns its pid, or -1. The argv and envp pointers
// point into command and settings, which outlive the posix_spawnp call.
pid_t Spawn(const std::vector<std::string>& command, bool quiet,
            const std::vector<std::string>& environment = {}) {
  std::vector<std::string> settings;
  // The caller's environment comes first, so the extra settings follow it.
  for (char** entry = environ; *entry != nullptr; ++entry) settings.emplace_back(*entry);
  settings.insert(settings.end(), environment.begin(), environment.end());
  std::vector<char*> argv, envp;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  for (const auto& setting : settings) envp.push_back(const_cast<char*>(setting.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout and stderr are silenced; stdin is inherited.
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0] and returns an error number rather than setting errno.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

}  // namespace

int RunProgram(const std::vector<std::string>& command,
               const std::vector<std::string>& environment) {
  const pid_t pid = Spawn(command, true, environment);
  int status = 0;
  // Both a failed spawn and a failed wait give -1.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by a signal also gives -1, so callers comparing with 0 count it as a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For example, pid 1234567 gives suffix "34567" and the names prefix-a-34567 and prefix-b-34567.
NetworkSandbox::NetworkSandbox(const std::string& prefix)
    : suffix_(std::to_string(::getpid() % 100000)),
      a_(prefix + "-a-" + suffix_),
      b_(prefix + "-b-" + suffix_) {}

NetworkSandbox::~NetworkSandbox() {
  StopDaemon();
  for (const int fd : listeners_) ::close(fd);
  if (madeA_) RunProgram({"ip", "netns", "del", a_});
  if (madeB_) RunProgram({"ip", "netns", "del", b_});
}

bool NetworkSandbox::Make() {
  // madeA_ is set before the loopback step, so the destructor still deletes the namespace if that
  // step fails.
  madeA_ = RunProgram({"ip", "netns", "add", a_}) == 0;
  return madeA_ && RunProgram({"ip", "-n", a_, "link", "set", "lo", "up"}) == 0;
}

bool NetworkSandbox::Make(const std::string& addressA, const std::string& addressB) {
  if (!Make()) return false;
  madeB_ = RunProgram({"ip", "netns", "add", b_}) == 0;
  // Interface names are short: the suffix keeps them apart.
  const std::string vethA = "sva" + suffix_, vethB = "svb" + suffix_;
  // The && chain stops at the first failing command.
  return madeB_ &&
         RunProgram({"ip", "link", "add", vethA, "type", "veth", "peer", "name", vethB}) == 0 &&
         RunProgram({"ip", "link", "set", vethA, "netns", a_}) == 0 &&
         RunProgram({"ip", "link", "set", vethB, "netns", b_}) == 0 &&
         RunProgram({"ip", "-n", a_, "addr", "add", addressA + "/24", "dev", vethA}) == 0 &&
         RunProgram({"ip", "-n", b_, "addr", "add", addressB + "/24", "dev", vethB}) == 0 &&
         RunProgram({"ip", "-n", a_, "link", "set", vethA, "up"}) == 0 &&
         RunProgram({"ip", "-n", b_, "link", "set", vethB, "up"}) == 0 &&
         RunProgram({"ip", "-n", b_, "link", "set", "lo", "up"}) == 0;
}

// setns moves only the calling thread, so a fresh thread keeps the caller in its own namespace.
// join waits for it, which keeps the captured references valid. joined stays false when the
// namespace file cannot be opened.
bool NetworkSandbox::InNamespace(const std::string& name, const std::function<void()>& body) {
  bool joined = false;
  std::thread([&] {
    const int ns = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    joined = ::setns(ns, CLONE_NEWNET) == 0;
    ::close(ns);
    if (joined) body();
  }).join();
  return joined;
}

bool NetworkSandbox::Listen(const std::string& name, const std::string& address,
                            std::uint16_t port) {
  int listener = -1;
  // A socket stays in the namespace it was created in after the thread ends, and its descriptor
  // belongs to the whole process.
  InNamespace(name, [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 &&
        ::listen(fd, 64) == 0) {
      listener = fd;
    } else {
      ::close(fd);
    }
  });
  // This also covers a failed join, because listener then stays -1.
  if (listener < 0) return false;
  listeners_.push_back(listener);
  return true;
}

bool NetworkSandbox::StartDaemon(const std::string& program, const std::string& socketPath) {
  // For example, pid 12345 gives 5000 + 345 = 5345.
  const std::string queue = std::to_string(5000 + ::getpid() % 1000);
  // The output is not silenced. daemon_ holds the pid of the ip process that runs the program.
  daemon_ = Spawn(
      {"ip", "netns", "exec", a_, program, "--socket", socketPath, "--queue", queue, "--group", ""},
      false);
  return daemon_ > 0;
}

void NetworkSandbox::StopDaemon() {
  // daemon_ is reset to -1 at the end, so the destructor's call after an explicit stop does
  // nothing.
  if (daemon_ <= 0) return;
  ::kill(daemon_, SIGTERM);
  int status = 0;
  // The daemon gets up to 100 polls, 100 ms apart, which is about 10 s to exit after SIGTERM.
  for (int i = 0; i < 100 && ::waitpid(daemon_, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // If it is still alive, SIGKILL is sent and a blocking wait reaps it.
  if (::waitpid(daemon_, &status, WNOHANG) == 0) {
    ::kill(daemon_, SIGKILL);
    ::waitpid(daemon_, &status, 0);
  }
  daemon_ = -1;
}

}  // namespace pylo::testing
