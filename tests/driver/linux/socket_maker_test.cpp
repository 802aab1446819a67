/*
 * Tests four pieces of the socket maker code. StillTheMaker decides from start times whether the
 * process now at an id is the one that made a socket. ProcProcessIdentifier::StartTicks reads a
 * start time from a stat line. IdentifyMaker names a maker from the live process only when that
 * check passes, and otherwise from the recorded command. MakerNames keeps each name once read.
 * FakeProc builds a process table with stat, comm and optional exe entries under a temporary root,
 * which ProcProcessIdentifier reads instead of /proc. SocketMaker times are in nanoseconds while
 * stat gives ticks, so the tests convert using the clock rate.
 */
#include "driver/linux/socket_maker.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pylo {
namespace {

namespace fs = std::filesystem;

// StartTimesDecide uses hz 100 with this value, so 123 * kTick is the start of tick 123.
constexpr std::uint64_t kTick = 10'000'000;  // ns, at 100 ticks a second

// A process table of its own: per process a stat line and, if given, an executable link.
class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "socket_maker_XXXXXX";
    // mkdtemp fills in the XXXXXX in place; root_ is set only after it succeeds.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void AddProcess(std::uint32_t pid, const std::string& command, std::uint64_t startTicks,
                  const std::string& executable = {}) {
    const fs::path folder = root_ / std::to_string(pid);
    fs::create_directories(folder);
    // The fields before the start time, as the kernel writes them.
    std::ofstream(folder / "stat")
        << pid << " (" << command << ") S 1 1 1 0 -1 4194560 "
        << "100 0 0 0 1 2 0 0 20 0 1 0 " << startTicks << " 1000 100 18446744073709551615\n";
    // The command name is cut to 15 characters with a trailing newline, as the kernel keeps it.
    // The stat line above keeps the whole name in parentheses.
    std::ofstream(folder / "comm") << command.substr(0, 15) << "\n";
    // With no executable no exe link is made, as for a kernel thread.
    if (!executable.empty()) fs::create_symlink(executable, folder / "exe");
  }

  fs::path root_;
};

TEST(StillTheMakerTest, StartTimesDecide) {
  const std::uint64_t hz = 100;
  struct Case {
    const char* what;
    std::uint64_t started;  // the maker's start as recorded; 0 unknown
    std::uint64_t created;
    std::uint64_t startTicks;  // of the process now at that id
    const char* command;       // and its name
    bool maker;
  } kCases[] = {
      {"the maker's own start tick", 123 * kTick + 5, 200 * kTick, 123, "curl", true},
      {"the maker, renamed since", 123 * kTick + 5, 200 * kTick, 123, "fetcher", true},
      {"another process, started earlier", 123 * kTick, 200 * kTick, 122, "curl", false},
      {"another process, started after the socket", 123 * kTick, 200 * kTick, 201, "curl", false},
      {"made in the first tick, same name", 123 * kTick + 1, 123 * kTick + 9, 123, "curl", true},
      {"made in the first tick, its id taken in that tick by another program", 123 * kTick + 1,
       123 * kTick + 9, 123, "sleep", false},
      {"start unknown: a process older than the socket", 0, 200 * kTick + 1, 200, "x", true},
      {"start unknown: a process started after the socket", 0, 200 * kTick, 201, "curl", false},
  };
  // Example: the recorded start 123 * kTick + 5 falls in tick 123, which the process at the id
  // also reports, so it is the maker even under another name. When the socket was made within that
  // same tick, the name must match as well. With the start unknown (0), a process started by the
  // socket's tick (200) counts, and one started at 201 does not.
  for (const Case& c : kCases) {
    SocketMaker maker;
    maker.command = "curl";
    maker.started = c.started;
    maker.created = c.created;
    EXPECT_EQ(StillTheMaker(maker, c.startTicks, hz, c.command), c.maker) << c.what;
  }
  // With a clock rate of 0 no tick can be converted, and the answer is false.
  EXPECT_FALSE(StillTheMaker(SocketMaker{}, 0, 0, "")) << "no clock rate, no claim";
}

TEST_F(FakeProc, StartTicksReadPastAnyCommandName) {
  AddProcess(10, "a (b) c", 4711);
  AddProcess(11, ")", 5);
  ProcProcessIdentifier processes(root_.string());
  // Command names containing spaces and parentheses must not shift the fields after them, so 4711
  // and 5 are still found.
  EXPECT_EQ(processes.StartTicks(10), 4711u);
  EXPECT_EQ(processes.StartTicks(11), 5u);
  EXPECT_EQ(processes.StartTicks(12), std::nullopt) << "no such process";

  fs::create_directories(root_ / "13");
  // A stat line that ends before the start-time field gives nullopt, not a wrong value.
  std::ofstream(root_ / "13" / "stat") << "13 (cut) S 1 1";
  EXPECT_EQ(processes.StartTicks(13), std::nullopt) << "a line cut short";
}

TEST_F(FakeProc, TheMakerIsNamedWhileItRunsAndByItsOldNameOnceGoneOrReplaced) {
  const auto hz = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
  // One tick in nanoseconds at the system's clock rate, so 300 * tick is process 20's start in
  // SocketMaker units.
  const std::uint64_t tick = 1'000'000'000 / hz;
  AddProcess(20, "curl", 300, "/usr/bin/curl");
  AddProcess(21, "sleep", 900, "/usr/bin/sleep");  // took the id after the maker left
  AddProcess(22, "kworker/0:1", 50);               // no executable to read
  ProcProcessIdentifier processes(root_.string());

  // The recorded start of 300 ticks matches process 20, so the live process names it and supplies
  // its executable.
  SocketMaker running{20, "curl", 800 * tick, 300 * tick};
  ProcessIdentity identity = IdentifyMaker(running, processes);
  EXPECT_EQ(identity.name, "curl");
  EXPECT_EQ(identity.imagePath, "/usr/bin/curl");
  EXPECT_EQ(identity.processId, 20u);

  // Process 21 started at tick 900, after the recorded start at 700 and the socket at 800. It
  // fails the check, so the recorded command is used and no path is given.
  SocketMaker replaced{21, "pylo-maker", 800 * tick, 700 * tick};
  identity = IdentifyMaker(replaced, processes);
  EXPECT_EQ(identity.name, "pylo-maker") << "not the process that has the id now";
  EXPECT_EQ(identity.imagePath, std::nullopt);
  EXPECT_EQ(identity.processId, 21u);

  // No entry exists for id 29, so the recorded name stands, again without a path.
  SocketMaker gone{29, "wget", 800 * tick, 700 * tick};
  identity = IdentifyMaker(gone, processes);
  EXPECT_EQ(identity.name, "wget");
  EXPECT_EQ(identity.imagePath, std::nullopt);
  EXPECT_EQ(identity.processId, 29u);

  // The start matches, but there is no exe link, so the name comes without a path.
  SocketMaker kernelThread{22, "kworker/0:1", 800 * tick, 50 * tick};
  identity = IdentifyMaker(kernelThread, processes);
  EXPECT_EQ(identity.name, "kworker/0:1");
  EXPECT_EQ(identity.imagePath, std::nullopt);
}

TEST_F(FakeProc, AMakerIsReadOnceAndAnExecReadAfresh) {
  const auto hz = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
  const std::uint64_t tick = 1'000'000'000 / hz;
  AddProcess(30, "curl", 300, "/usr/bin/curl");
  ProcProcessIdentifier processes(root_.string());
  // MakerNames keeps each identity once read. Replacing the process folder below is how the test
  // tells a kept name from a fresh read.
  MakerNames names(processes);
  const SocketMaker maker{30, "curl", 800 * tick, 300 * tick};
  EXPECT_EQ(names.Name(maker).imagePath, "/usr/bin/curl");

  // The same process, now exec'd into another program: its sockets before the exec keep the
  // name they were given, those after it (another command name) are read again.
  fs::remove_all(root_ / "30");
  AddProcess(30, "wget", 300, "/usr/bin/wget");
  EXPECT_EQ(names.Name(maker).imagePath, "/usr/bin/curl") << "known: not read again";
  // Same id and start but another command, so this is not the kept entry and the folder is read
  // again.
  const SocketMaker execd{30, "wget", 900 * tick, 300 * tick};
  EXPECT_EQ(names.Name(execd).imagePath, "/usr/bin/wget");

  // Another process with that id is another key: never the name kept for the first.
  const SocketMaker later{30, "curl", 900 * tick, 850 * tick};
  const ProcessIdentity other = names.Name(later);
  EXPECT_EQ(other.name, "curl");
  EXPECT_EQ(other.imagePath, std::nullopt) << "the process at that id did not make it";
}

}  // namespace
}  // namespace pylo
