/*
 * Tests GetProcessImagePath against a folder made to look like proc, where each process folder
 * holds only an exe symlink, and once against the real /proc. The cases cover a plain absolute
 * target, a target ending in " (deleted)" that must lose that suffix, a relative target giving
 * nullopt and an id with no folder.
 */
#include "app/link/process_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/app/link/link_fixtures.h"

namespace kest {
namespace {

// A /proc of our own: each process folder holds only its "exe" link.
class ProcImagePathTest : public ::testing::Test {
 protected:
  void Process(std::uint32_t processId, const std::string& target) {
    const auto folder = proc_.Path() / std::to_string(processId);
    std::filesystem::create_directory(folder);
    // create_symlink does not need the target to exist, so links can name files that are not
    // there.
    std::filesystem::create_symlink(target, folder / "exe");
  }
  std::optional<std::string> Read(std::uint32_t processId) {
    return GetProcessImagePath(processId, proc_.Path().string());
  }
  testing::TempFolder proc_;
};

TEST_F(ProcImagePathTest, Cases) {
  Process(100, "/usr/bin/srv");
  Process(101, "/usr/bin/srv (deleted)");
  Process(102, "srv");
  const struct {
    const char* why;
    std::uint32_t processId;
    std::optional<std::string> path;
  } kCases[] = {
      {"the executable's link", 100, "/usr/bin/srv"},
      {"a replaced executable keeps its path", 101, "/usr/bin/srv"},
      {"a link that is no absolute path", 102, std::nullopt},
      {"a process that has ended", 103, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Read(c.processId), c.path);
  }
}

TEST(ProcImagePath, ReadsTheRealProc) {
  // The one-argument call reads the system's /proc, and the expected path is this process's own
  // exe link.
  EXPECT_EQ(GetProcessImagePath(static_cast<std::uint32_t>(::getpid())),
            std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace
}  // namespace kest
