/*
 * Tests how the folder for the instance lock is chosen and how SingleInstance holds a lock file
 * inside it. RuntimeFolderFrom uses the given runtime folder when it is an absolute path.
 * Otherwise it creates or reuses a per-user fallback under a root folder, and it refuses a
 * fallback that others could tamper with. SingleInstance then takes a lock file in the chosen
 * folder. A second object over the same file fails while the first holds it and succeeds once the
 * first is destroyed. A missing folder is a failure but not another holder, and the held
 * descriptor is close-on-exec.
 */
#include "app/link/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/control_test_server.h"

namespace kest::testing {
namespace {

// The fallback path expected under a root: "kest-" and the effective uid appended to
// root.Folder(), so uid 1000 gives root.Folder() + "kest-1000".
std::string FallbackOf(const TempFolder& root) {
  return root.Folder() + "kest-" + std::to_string(::geteuid());
}

TEST(RuntimeFolder, FromTheEnvironmentOrAFolderOfOurOwn) {
  const struct {
    const char* why;
    const char* xdg;
    bool fallback;
  } kCases[] = {
      {"the session's runtime folder", "/run/user/1000", false},
      {"unset", nullptr, true},
      {"empty", "", true},
      {"not absolute", "run/user/1000", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TempFolder root;
    // A fresh TempFolder per case means no fallback left by an earlier case is already there.
    const auto folder = RuntimeFolderFrom(c.xdg, root.Path());
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, c.fallback ? FallbackOf(root) : std::string(c.xdg));
    // Only the fallback is created by the code under test, so mode and owner are checked for it
    // alone.
    if (!c.fallback) continue;
    struct stat s {};
    // lstat rather than stat, so a link at that path would be examined as a link instead of
    // through its target.
    ASSERT_EQ(::lstat(folder->c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0700u) << "made for this user alone";
    EXPECT_EQ(s.st_uid, ::geteuid());
    // The second call meets the folder it created before and must accept it and give the same
    // path.
    EXPECT_EQ(RuntimeFolderFrom(nullptr, root.Path()), folder) << "found again the next time";
  }
}

// Each case leaves the fallback path in a state that must be refused: group-writable, a symbolic
// link to a real 0700 folder, or a plain file.
TEST(RuntimeFolder, FallbackOthersCouldTamperWithIsRefused) {
  const struct {
    const char* why;
    std::function<void(const std::string&)> prepare;
  } kCases[] = {
      {"writable by the group",
       [](const std::string& folder) {
         ::mkdir(folder.c_str(), 0700);
         ::chmod(folder.c_str(), 0770);
       }},
      {"a link to a folder",
       [](const std::string& folder) {
         ::mkdir((folder + ".real").c_str(), 0700);
         ::symlink((folder + ".real").c_str(), folder.c_str());
       }},
      {"a file", [](const std::string& folder) { std::ofstream(folder) << "x"; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TempFolder root;
    // The entry exists before the call, so RuntimeFolderFrom has to judge it instead of creating
    // its own.
    c.prepare(FallbackOf(root));
    EXPECT_EQ(RuntimeFolderFrom(nullptr, root.Path()), std::nullopt);
  }
}

TEST(RuntimeFolder, FallbackOfAnotherUserIsRefused) {
  // Handing a folder to another uid with chown works only for root, so the test skips otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  TempFolder root;
  const std::string folder = FallbackOf(root);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Owner and group become a uid and gid other than the running root's, so the folder belongs to
  // someone else.
  ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
  EXPECT_EQ(RuntimeFolderFrom(nullptr, root.Path()), std::nullopt);
}

TEST(SingleInstance, SecondHolderFailsWhileTheFirstHolds) {
  TempFolder folder;
  auto first = std::make_unique<SingleInstance>(folder.Path());
  ASSERT_TRUE(first->Acquire());
  // Acquire on an object that already holds the lock still reports success.
  EXPECT_TRUE(first->Acquire()) << "holding it already";
  EXPECT_TRUE(std::filesystem::exists(folder.Folder() + "I am fire wall.lock"));

  SingleInstance second(folder.Path());  // its own open file description of the same file
  EXPECT_FALSE(second.Acquire());
  // HeldByAnother separates a lock conflict from a failure to open the lock file.
  EXPECT_TRUE(second.HeldByAnother());

  // Destroying the first object releases its lock, which is what lets the second one's retry
  // succeed.
  first.reset();
  EXPECT_TRUE(second.Acquire()) << "free once the first instance is gone";
  EXPECT_FALSE(second.HeldByAnother());
}

TEST(SingleInstance, NoUsableLockFileIsNotAnotherInstance) {
  // One case has no folder at all and the other names a folder that does not exist, so neither has
  // a lock file to open.
  for (const auto& folder :
       {std::optional<std::string>{}, std::optional<std::string>{"/nonexistent/kest"}}) {
    SCOPED_TRACE(folder.value_or("no folder"));
    SingleInstance instance(folder);
    EXPECT_FALSE(instance.Acquire());
    // Failing without a usable lock file must not be reported as another instance holding it.
    EXPECT_FALSE(instance.HeldByAnother());
  }
}

TEST(SingleInstance, ProgramsWeStartDoNotInheritTheLock) {
  TempFolder folder;
  SingleInstance instance(folder.Path());
  ASSERT_TRUE(instance.Acquire());
  const std::string lockPath = folder.Folder() + "I am fire wall.lock";
  bool found = false;
  // Scans this process's open descriptors as links under /proc/self/fd and compares each target
  // with the lock path.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The error_code overload gives an empty path instead of throwing when a descriptor cannot be
    // read, such as one closed after the listing began.
    if (std::filesystem::read_symlink(entry.path(), error).string() != lockPath) continue;
    found = true;
    const int fd = std::stoi(entry.path().filename().string());
    // With FD_CLOEXEC set, a program started through exec does not keep the lock open after this
    // process ends.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }
  // Without this, the check would pass with nothing checked when no descriptor pointed at the lock
  // file.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kest::testing
