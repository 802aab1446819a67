// This machine's shares through Samba's tools: what a missing, failing or hanging tool leaves,
// and whether usershares are set up, against configurations in a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "app/network/samba_shares.h"
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

using Clock = std::chrono::steady_clock;

class SambaSharesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A nonzero exit code, including a tool that cannot be found, skips the test; 10000 is the
    // timeout in milliseconds.
    if (RunTool("testparm", {"--version"}, 10000).exitCode != 0) {
      GTEST_SKIP() << "Samba's testparm is not installed";
    }
  }

  // A configuration with one share and the given global lines.
  std::string Config(const std::string& globals) {
    const std::string path = folder_.File("smb.conf");
    // Lock, state, cache and private folders point into the scratch folder so the tools touch no
    // system ones. The single [docs] share gives a baseline of exactly one share.
    std::ofstream(path) << "[global]\n"
                        << "  lock directory = " << folder_.Folder() << "\n"
                        << "  state directory = " << folder_.Folder() << "\n"
                        << "  cache directory = " << folder_.Folder() << "\n"
                        << "  private dir = " << folder_.Folder() << "\n"
                        << globals << "[docs]\n  path = " << folder_.Folder() << "\n";
    return path;
  }

  // A tool that does `body` (a shell script of the test's own).
  std::string Tool(const std::string& name, const std::string& body) {
    // The script is made executable with mode 0755 so it can stand in for testparm, net or
    // smbstatus.
    const std::string path = folder_.File(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  kest::testing::TempFolder folder_;
};

// With testparm pointing at a missing file there is no list at all rather than an empty one.
TEST_F(SambaSharesTest, WithoutTestparmThereIsNoList) {
  SambaSetup setup;
  setup.config = Config("");
  setup.testparm = folder_.File("missing-testparm");
  SambaShares shares(setup);
  EXPECT_FALSE(shares.Enumerate());
  EXPECT_EQ(SambaUsershares(setup).Support().state, UsershareState::kNoSamba);
}

TEST_F(SambaSharesTest, ARefusingNetLeavesTheConfigurationsShares) {
  SambaSetup setup;
  setup.config = Config("");
  // net prints to stderr and exits 255; smbstatus fails, so use counts cannot be read.
  setup.net = Tool("net", "echo refused >&2; exit 255");
  setup.smbstatus = Tool("smbstatus", "exit 1");
  SambaShares shares(setup);
  const auto listed = shares.Enumerate();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The configuration's share is still listed, with zero current uses.
  EXPECT_EQ(listed->front().name, "docs");
  EXPECT_EQ(listed->front().currentUses, 0u);

  SambaUsershares commands(setup);
  const ToolResult added = commands.Add({"x", folder_.Folder(), "", false, false});
  // A failing net makes Add report failure with the text net printed.
  EXPECT_FALSE(added.ok);
  EXPECT_EQ(added.message, "refused");  // net's own words
}

TEST_F(SambaSharesTest, AToolThatNeverEndsIsStopped) {
  SambaSetup setup;
  setup.config = Config("");
  // exec replaces the shell with sleep, so the process the timeout must stop is the sleeping one
  // itself.
  setup.testparm = Tool("testparm", "exec sleep 30");
  // With a 300 ms limit, the 10 second bound below still fails if the 30 second sleep were waited
  // out.
  setup.timeoutMilliseconds = 300;
  SambaShares shares(setup);
  const auto started = Clock::now();
  EXPECT_FALSE(shares.Enumerate());
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

TEST_F(SambaSharesTest, TellsWhetherUsersharesAreSetUp) {
  // The usershare folder is created once with mode 0770 and shared by every case.
  const std::string usershares = folder_.File("usershares");
  ::mkdir(usershares.c_str(), 0770);
  const struct {
    const char* why;
    std::string globals;
    UsershareState state;
  } kCases[] = {
      {"a folder and shares allowed",
       "  usershare path = " + usershares + "\n  usershare max shares = 5\n",
       UsershareState::kReady},
      {"no such folder", "  usershare path = " + folder_.File("none") + "\n",
       UsershareState::kNoFolder},
      {"Samba's default of no usershares at all",
       "  usershare path = " + usershares + "\n  usershare max shares = 0\n",
       UsershareState::kNoShares},
  };
  // Each case rewrites smb.conf with its own global lines.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    SambaSetup setup;
    setup.config = Config(c.globals);
    const UsershareSupport support = SambaUsershares(setup).Support();
    EXPECT_EQ(support.state, c.state);
  }
  if (::geteuid() != 0) {
    // A folder this user may not write to (root may write to any).
    ::chmod(usershares.c_str(), 0555);
    // The chmod above left the folder unwritable for this user, so usershares are reported as not
    // allowed.
    SambaSetup setup;
    setup.config = Config("  usershare path = " + usershares + "\n  usershare max shares = 5\n");
    EXPECT_EQ(SambaUsershares(setup).Support().state, UsershareState::kNotAllowed);
  }
}

TEST_F(SambaSharesTest, ReadsTheUsershareFolder) {
  const std::string folder = folder_.File("usershares");
  ::mkdir(folder.c_str(), 0770);
  // A well-formed usershare file. The sharename line gives the displayed name rather than the file
  // name "pics", and the acl and guest_ok lines make it writable and open to guests.
  std::ofstream(folder + "/pics") << "#VERSION 2\npath=/home/u/pics\ncomment=Pictures\n"
                                  << "usershare_acl=S-1-1-0:F,\nguest_ok=y\nsharename=Pics\n";
  // The comment alone is kUsershareFileLimit bytes, so the file exceeds the limit and is skipped.
  std::ofstream(folder + "/big") << "#VERSION 2\npath=/big\ncomment="
                                 << std::string(kUsershareFileLimit, 'x') << "\n";
  ::symlink((folder + "/pics").c_str(), (folder + "/link").c_str());
  ::mkdir((folder + "/dir").c_str(), 0700);
  const std::vector<LocalShare> shares = ReadUsershareFolder(folder);
  ASSERT_EQ(shares.size(), 1u);  // not the oversized file, the link or the folder
  EXPECT_EQ(shares[0].name, "Pics");
  EXPECT_EQ(shares[0].path, "/home/u/pics");
  EXPECT_EQ(shares[0].comment, "Pictures");
  EXPECT_TRUE(shares[0].writable);
  EXPECT_TRUE(shares[0].guestsAllowed);
  // A missing folder and an empty path both give an empty list.
  EXPECT_TRUE(ReadUsershareFolder(folder_.File("none")).empty());
  EXPECT_TRUE(ReadUsershareFolder("").empty());

  // The list takes them when the configuration names the folder.
  SambaSetup setup;
  setup.config = Config("  usershare path = " + folder + "\n");
  // smbstatus fails so the list is built without use counts.
  setup.smbstatus = Tool("smbstatus", "exit 1");
  const auto listed = SambaShares(setup).Enumerate();
  ASSERT_TRUE(listed);
  // The configuration's share comes first and the usershare after it.
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[1].name, "Pics");
}

// The same SambaShares object must notice a share appended to its configuration on the next
// Enumerate.
TEST_F(SambaSharesTest, ReadsAgainWhenTheConfigurationChanges) {
  SambaSetup setup;
  setup.config = Config("");
  SambaShares shares(setup);
  ASSERT_EQ(shares.Enumerate()->size(), 1u);
  // Append mode keeps the existing [docs] share, so two are expected.
  std::ofstream(setup.config, std::ios::app) << "[music]\n  path = " << folder_.Folder() << "\n";
  const auto listed = shares.Enumerate();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
}

// The list is rebuilt every second: an unchanged configuration is not read again each time.
TEST_F(SambaSharesTest, ReadsTheConfigurationOnlyWhenItChanged) {
  const std::string runs = folder_.File("testparm-runs");
  SambaSetup setup;
  setup.config = Config("");
  // The wrapper appends one line to the runs file each time, then execs the real testparm with the
  // same arguments.
  setup.testparm = Tool("counting-testparm", "echo run >> '" + runs + "'; exec testparm \"$@\"");
  setup.smbstatus = Tool("smbstatus", "exit 1");
  const auto runCount = [&runs] {
    std::ifstream file(runs);
    int lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
  };
  SambaShares shares(setup);
  // Three rounds with an unchanged configuration.
  for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(shares.Enumerate());
  EXPECT_EQ(runCount(), 2);  // the shares, and the usershare folder's name
  std::ofstream(setup.config, std::ios::app) << "[music]\n  path = " << folder_.Folder() << "\n";
  EXPECT_EQ(shares.Enumerate()->size(), 2u);
  // After the change both reads happen once more, adding two runs.
  EXPECT_EQ(runCount(), 4);
}

}  // namespace
}  // namespace kest
