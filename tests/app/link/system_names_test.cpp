/*
 * Tests ComputerName against gethostname and UserName against the passwd entry of the effective
 * uid. It also tests their fallbacks: "Unkown" for an empty host name and the decimal uid when no
 * passwd entry exists. Those cases change process-wide state, so they run in a forked child
 * through InChild and need root.
 */
#include "app/link/system_names.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kest {
namespace {

// Runs `check` in a child process and gives its exit code (-1 when it did not exit).
int InChild(const std::function<int()>& check) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  // The child ends with check's result as its exit code; _exit skips the exit handlers of the
  // forked test runner.
  if (child == 0) ::_exit(check());
  int status = 0;
  // A failed wait or a child killed by a signal gives -1, which none of the checks here return.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ComputerName, IsTheHostName) {
  char name[256] = {};
  // Passing one byte less than the buffer keeps its last zeroed byte as a terminator should the
  // name be cut.
  ASSERT_EQ(::gethostname(name, sizeof(name) - 1), 0);
  EXPECT_EQ(ComputerName(), name);
}

TEST(ComputerName, UnkownWithoutAHostName) {
  if (::geteuid() != 0) GTEST_SKIP() << "a host name of its own needs root";
  const int result = InChild([] {
    // A new UTS namespace gives the child its own host name to clear without touching the
    // machine's; 2 means this could not be set up.
    if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname("", 0) != 0) return 2;
    return ComputerName() == "Unkown" ? 0 : 1;
  });
  if (result == 2) GTEST_SKIP() << "no UTS namespace here";
  EXPECT_EQ(result, 0);
}

TEST(UserName, IsTheEffectiveUsersLoginName) {
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(UserName(), user->pw_name);
}

TEST(UserName, TheUidWhenTheSystemHasNoName) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing users needs root";
  constexpr uid_t kNameless = 54321;
  // The test depends on this uid having no passwd entry.
  ASSERT_EQ(::getpwuid(kNameless), nullptr) << "pick another uid";
  EXPECT_EQ(InChild([] {
              // setresuid sets real, effective and saved uids, so root cannot be regained; that is
              // why this runs in the child.
              if (::setresuid(kNameless, kNameless, kNameless) != 0) return 2;
              return UserName() == "54321" ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace kest
