#include "app/link/process_info.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

TEST(GetProcessImagePath, OwnProcess) {
  const auto path = GetProcessImagePath(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, fs::read_symlink("/proc/self/exe").string());
}

TEST(GetProcessImagePath, NoProcessNoPath) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // reaped: the id names nothing now
  EXPECT_FALSE(GetProcessImagePath(static_cast<std::uint32_t>(child)).has_value());
  EXPECT_FALSE(GetProcessImagePath(0).has_value());
}

// A program whose file was removed while it runs: the kernel marks the link " (deleted)".
TEST(GetProcessImagePath, RemovedProgramFileKeepsItsPath) {
  const testing::TempFolder folder;
  const fs::path program = folder / "sleeper";
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  char* arguments[] = {const_cast<char*>("sleeper"), const_cast<char*>("30"), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ), 0);
  fs::remove(program);
  // The link names the new program once exec is through; wait for that.
  std::optional<std::string> path;
  for (int i = 0; i < 200; ++i) {
    path = GetProcessImagePath(static_cast<std::uint32_t>(child));
    if (path && path->find("sleeper") != std::string::npos) break;
    ::usleep(10000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(path, program.string());
}

bool PtraceIn(bool effective) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const auto& word = data[CAP_TO_INDEX(CAP_SYS_PTRACE)];
  return ((effective ? word.effective : word.permitted) & CAP_TO_MASK(CAP_SYS_PTRACE)) != 0;
}

void DropPtraceFromPermitted() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  ::syscall(SYS_capget, &header, data);
  data[CAP_TO_INDEX(CAP_SYS_PTRACE)].permitted &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
  data[CAP_TO_INDEX(CAP_SYS_PTRACE)].effective &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
  ::syscall(SYS_capset, &header, data);
}

// Runs in a child that stops being root but keeps its permitted capabilities; the exit code
// names the first step that went wrong.
int CheckAsOrdinaryUser() {
  if (::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::setresuid(65534, 65534, 65534) != 0) return 100;
  if (PtraceIn(true) || !PtraceIn(false)) return 101;  // setuid emptied the effective set
  if (!EnableDebugPrivilege(true)) return 1;
  if (!PtraceIn(true)) return 2;
  if (!EnableDebugPrivilege(false)) return 3;
  if (PtraceIn(true)) return 4;
  DropPtraceFromPermitted();
  if (EnableDebugPrivilege(true)) return 5;  // neither root nor permitted
  return 0;
}

TEST(EnableDebugPrivilege, RaisesAndDropsThePermittedCapability) {
  if (::geteuid() != 0) {
    EXPECT_EQ(EnableDebugPrivilege(true), PtraceIn(false));
    GTEST_SKIP() << "changing users needs root";
  }
  EXPECT_TRUE(EnableDebugPrivilege(true));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(CheckAsOrdinaryUser());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1/2 raise, 3/4 drop, 5 refusal, 10x set-up";
}

}  // namespace
}  // namespace kest
