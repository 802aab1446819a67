/*
 * Runs a command without a shell through posix_spawnp, which looks up argv[0] on PATH. Its
 * standard output always goes to /dev/null, and its standard error does too when quiet is set. The
 * call then waits for the child and returns its exit status.
 */
#include "driver/linux/command_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace pylo {

int ProcessCommandRunner::Run(const std::vector<std::string>& argv, bool quiet) {
  if (argv.empty()) return -1;
  std::vector<char*> arguments;
  // The pointers borrow from argv's strings and stay valid for the whole call; exec-style calls
  // take char* const[], which is why the const_cast is needed.
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  // The command's chatter stays out of the daemon's log unless it fails.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A wait cut short by a signal is retried, and any other wait error reports -1.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child killed by a signal also gives -1, the same as a spawn failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pylo
