/*
 * Tests ProcProcessIdentifier::Identify against real child processes and against a made-up
 * /proc-like tree. The real children run a copy of /bin/sleep under a name longer than both the
 * kernel's 15-byte command name and the 26 bytes a ConnectionEntry keeps. That length shows which
 * source a name came from: the executable link for running and deleted programs, or the command
 * name for a zombie. The fake tree is passed to the constructor as its root, and it covers a
 * missing link, a missing or newline-less comm file and the deleted mark. TempFolder and Child own
 * a folder and a process for one test's lifetime and clean them up in their destructors.
 */
#include "driver/linux/proc_process_identifier.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

namespace pylo {
namespace {

namespace fs = std::filesystem;

// A name longer than the 26 bytes an entry keeps, and than the kernel's 15-byte command name.
constexpr const char* kLongName = "a-program-name-well-beyond-26-bytes";

// The error_code overload makes a missing path or a non-link give an empty string instead of
// throwing, and callers treat empty as no link.
std::string ReadLinkOrEmpty(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  return error ? std::string() : target.string();
}

// A folder of its own under the test's temporary directory, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable
    // std::string handed over through data().
    std::string pattern = ::testing::TempDir() + "proc_identifier_XXXXXX";
    // canonical resolves any symlink in TempDir, so paths built here match the resolved target
    // that /proc/<pid>/exe reports. If mkdtemp fails, path_ stays empty, and the tests assert on
    // that.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = fs::canonical(pattern);
  }
  ~TempFolder() {
    std::error_code ignored;
    // Skipped when creation failed, so an empty path never reaches remove_all.
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A child running `program`, killed and reaped when it goes out of scope.
class Child {
 public:
  // Returns once the child runs `program`: until its exec, /proc would still show this test.
  explicit Child(const fs::path& program) {
    int ready[2];
    // Because of O_CLOEXEC, the child's write end closes by itself on a successful exec. That is
    // how the parent learns the exec happened. If pipe2 fails, the constructor returns with pid_
    // -1 and started_ false.
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
      // Reached only when exec failed. A single byte on the pipe tells the parent, and _exit
      // leaves without running the gtest or atexit state the child copied from the parent.
      const char failed = 1;
      [[maybe_unused]] const ssize_t ignored = ::write(ready[1], &failed, 1);
      ::_exit(127);
    }
    ::close(ready[1]);
    // fork failed: no child exists, so pid_ stays -1 and the destructor does nothing.
    if (pid < 0) {
      ::close(ready[0]);
      return;
    }
    pid_ = pid;
    // The parent's write end was closed above, so read ends with 0 bytes once the exec closes the
    // child's copy, or with 1 byte if the child reports a failure.
    char failed = 0;
    ssize_t n;
    do n = ::read(ready[0], &failed, 1);  // end of file: the pipe closed on a successful exec
    while (n < 0 && errno == EINTR);
    ::close(ready[0]);
    // Only a clean end of file counts as started. On a failure byte or a read error, pid_ is still
    // kept, so the destructor reaps the child.
    started_ = n == 0;
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  // Kills the child and waits until it is a zombie, without reaping it.
  bool MakeZombie() {
    if (::kill(pid_, SIGKILL) != 0) return false;
    siginfo_t info{};
    // WNOWAIT leaves the child waitable, so it stays a zombie with its /proc entry until the
    // destructor's waitpid reaps it.
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

// /bin/sleep copied under a long name.
class LongNamedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    program = folder.path() / kLongName;
    std::error_code error;
    // The copy keeps sleep's code but gives /proc a long executable name; the permissions below
    // give the owner read, write and execute so the file can be exec'd.
    fs::copy_file("/bin/sleep", program, error);
    ASSERT_FALSE(error) << error.message();
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::replace);
  }

  TempFolder folder;
  fs::path program;
  ProcProcessIdentifier identifier;
};

TEST_F(LongNamedProgram, FullNameAndPathOfARunningProgram) {
  Child child(program);
  ASSERT_TRUE(child.started());
  // Identify takes the name from the executable path, so the whole long name comes back, not the
  // truncated command name.
  const ProcessIdentity identity = identifier.Identify(child.pid());
  EXPECT_EQ(identity.processId, child.pid());
  EXPECT_EQ(identity.name, kLongName) << "the full name, not the 15-byte command name";
  EXPECT_EQ(identity.imagePath, program.string());

  ConnectionEntry entry{};
  ApplyProcessIdentity(entry, identity);
  // The expected value is the first 26 characters of kLongName, which shows that
  // ApplyProcessIdentity cuts the name to the entry's size.
  EXPECT_EQ(ProcessNameOf(entry), std::string(kLongName, 26));
  EXPECT_NE(entry.processName[25], '\0') << "26 bytes with no room for a NUL";
  // Unary + turns the field into a plain value before EXPECT_EQ binds it by reference.
  EXPECT_EQ(+entry.processId, child.pid());
}

TEST_F(LongNamedProgram, ExecutableDeletedWhileRunning) {
  Child child(program);
  ASSERT_TRUE(child.started());
  // Removing the file while the child runs makes the kernel append " (deleted)" to the exe link's
  // target. Identify must still give the plain name and the original path.
  ASSERT_TRUE(fs::remove(program));
  ASSERT_TRUE(
      ReadLinkOrEmpty("/proc/" + std::to_string(child.pid()) + "/exe").ends_with(" (deleted)"))
      << "the kernel marks it";
  const ProcessIdentity identity = identifier.Identify(child.pid());
  EXPECT_EQ(identity.name, kLongName);
  EXPECT_EQ(identity.imagePath, program.string());
}

// A process that has exited but is not yet reaped has no executable any more, but still its
// command name.
TEST_F(LongNamedProgram, ZombieIsNamedFromItsCommandName) {
  Child child(program);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.MakeZombie());
  const ProcessIdentity identity = identifier.Identify(child.pid());
  // A zombie's exe link no longer resolves, so only the kernel command name remains: kLongName cut
  // to 15 bytes, and no path.
  EXPECT_EQ(identity.name, std::string(kLongName, 15));
  EXPECT_FALSE(identity.imagePath);
}

TEST(ProcProcessIdentifierTest, ThisProcess) {
  ProcProcessIdentifier identifier;
  const auto pid = static_cast<std::uint32_t>(::getpid());
  const ProcessIdentity identity = identifier.Identify(pid);
  // The test binary itself: its name is expected to be the file name of /proc/self/exe, and its
  // path the whole link target.
  const std::string self = ReadLinkOrEmpty("/proc/self/exe");
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(identity.imagePath, self);
  EXPECT_EQ(identity.name, fs::path(self).filename().string());
  EXPECT_EQ(identity.processId, pid);
}

TEST(ProcProcessIdentifierTest, NoSuchProcess) {
  ProcProcessIdentifier identifier;
  // The largest 32-bit value is beyond any pid Linux hands out, so there is no entry. Identify
  // still echoes the id, with an empty name and no path.
  const std::uint32_t pid = std::numeric_limits<std::uint32_t>::max();
  const ProcessIdentity identity = identifier.Identify(pid);
  EXPECT_EQ(identity.name, "");
  EXPECT_FALSE(identity.imagePath);
  EXPECT_EQ(identity.processId, pid);
}

TEST(ProcProcessIdentifierTest, FakeProcTree) {
  const struct {
    const char* why;
    std::optional<std::string> exe;   // the link's target; none: no link
    std::optional<std::string> comm;  // the file's content; none: no file
    std::string name;
    std::optional<std::string> imagePath;
  } kCases[] = {
      {"name from the executable, not the command name", "/usr/lib/app/real-name", "short\n",
       "real-name", "/usr/lib/app/real-name"},
      {"the deleted mark is not part of the name or path", "/usr/bin/editor (deleted)", "editor\n",
       "editor", "/usr/bin/editor"},
      {"no executable: a kernel thread's command name", std::nullopt, "kworker/0:1\n",
       "kworker/0:1", std::nullopt},
      {"a command name without its newline", std::nullopt, "daemon", "daemon", std::nullopt},
      {"nothing readable", std::nullopt, std::nullopt, "", std::nullopt},
      {"an empty command name", std::nullopt, "", "", std::nullopt},
  };
  TempFolder root;
  ASSERT_FALSE(root.path().empty());
  // The identifier reads this temporary root instead of /proc. Each case becomes a folder named by
  // its pid that holds only the exe link and the comm file the case lists.
  ProcProcessIdentifier identifier(root.path().string());
  std::uint32_t pid = 100;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // pid is incremented before use, so the six cases get folders 101 to 106 and never share one.
    const fs::path folder = root.path() / std::to_string(++pid);
    fs::create_directory(folder);
    if (c.exe) fs::create_symlink(*c.exe, folder / "exe");
    if (c.comm) std::ofstream(folder / "comm") << *c.comm;
    const ProcessIdentity identity = identifier.Identify(pid);
    EXPECT_EQ(identity.name, c.name);
    EXPECT_EQ(identity.imagePath, c.imagePath);
    EXPECT_EQ(identity.processId, pid);
  }
}

}  // namespace
}  // namespace pylo
