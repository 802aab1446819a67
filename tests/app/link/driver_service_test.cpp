/*
 * Tests how the driver daemon is reached, started and installed. FakeServiceControl records every
 * command, start request and wait, and returns whatever outcome a case sets. That lets OpenDriver
 * and InstallDriver be checked against the exact commands they issue, without starting anything.
 * ServiceUnitText is checked for how it writes or refuses the ExecStart line. The last tests use
 * SystemServiceControl for real: how Run judges a program's end, how a detached start leaves the
 * process, and which program files ProgramOnlyOwnerCanChange accepts.
 */
#include "app/link/driver_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/control_test_server.h"

namespace kest::testing {
namespace {

using Argv = std::vector<std::string>;
using namespace std::chrono_literals;

// Records what would run; nothing is started.
class FakeServiceControl final : public ServiceControl {
 public:
  // The OpenDriver test uses this flag to choose between the systemctl route and a direct start
  // from the program folder.
  bool ServiceManagerRunning() override { return systemd; }
  // Each argv is kept in call order, so a test compares the whole command sequence with one
  // EXPECT_EQ.
  bool Run(const Argv& argv) override {
    ran.push_back(argv);
    return runSucceeds;
  }
  bool MayStartDaemon(const std::string& program) override {
    askedToStart.push_back(program);
    return mayStart;
  }
  bool StartDetached(const Argv& argv) override {
    started.push_back(argv);
    return startSucceeds;
  }
  // Nothing sleeps here. whileWaiting runs at the point where the code under test would pause, so
  // a test can make the daemon appear exactly then, or leave it absent.
  void Wait(std::chrono::milliseconds duration) override {
    waits.push_back(duration);
    if (whileWaiting) whileWaiting();
  }

  bool systemd = true;
  bool runSucceeds = true;
  bool mayStart = true;
  bool startSucceeds = true;
  // Empty by default, and Wait checks it before calling, so tests that need no reaction leave it
  // unset.
  std::function<void()> whileWaiting;
  std::vector<Argv> ran;
  std::vector<std::string> askedToStart;
  std::vector<Argv> started;
  std::vector<std::chrono::milliseconds> waits;
};

// Reads the file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns bare file names, sorted. Tests use it to see that no temporary or partial files remain.
// directory_iterator throws if the folder is missing.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Answers every request with an empty frame. These tests only need something listening on the
// socket.
Responder Silent() {
  return [](const ReceivedRequest&) { return std::optional(FrameReply({})); };
}

TEST(OpenDriver, StartsTheDaemonOnlyWhenNobodyListens) {
  // Each case names what differs from a machine where nobody listens yet, systemd runs and
  // every step succeeds.
  struct Case {
    const char* why;
    // The defaults describe the baseline, so each case sets only what differs through designated
    // initializers. The last four fields are the expected outcome: whether the link opened, the
    // commands run, whether a direct start was made, and how many waits happened.
    bool listening = false, systemd = true, runSucceeds = true, mayStart = true,
         startSucceeds = true, comesUp = true;
    bool opened = false;
    std::vector<Argv> ran;
    bool started = false;
    std::size_t waits = 0;
  };
  const Argv systemctlStart = {"systemctl", "start", "pylo_slot.service"};
  // A case that lists no commands or waits expects none. For example, "already running" connects
  // at once, so nothing is run, started or waited for.
  const Case kCases[] = {
      {.why = "already running", .listening = true, .opened = true},
      {.why = "systemd starts it", .opened = true, .ran = {systemctlStart}, .waits = 1},
      {.why = "systemd starts it, but it is not up after 500 ms",
       .comesUp = false,
       .ran = {systemctlStart},
       .waits = 1},
      {.why = "systemd cannot start it", .runSucceeds = false, .ran = {systemctlStart}},
      {.why = "no service manager: started from the program folder",
       .systemd = false,
       .opened = true,
       .started = true,
       .waits = 1},
      {.why = "no service manager, and not allowed to start it",
       .systemd = false,
       .mayStart = false},
      {.why = "no service manager, and the start fails",
       .systemd = false,
       .startSucceeds = false,
       .started = true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // A fresh folder per case, so a socket left by an earlier case cannot answer.
    TempFolder folder;
    const std::string socketPath = folder.Folder() + "pylo_slot";
    // Kept optional so the server can be created either before the call (already listening) or
    // from inside Wait (comes up after a start).
    std::optional<ControlTestServer> daemon;
    if (c.listening) daemon.emplace(Silent(), socketPath);
    FakeServiceControl services;
    services.systemd = c.systemd;
    services.runSucceeds = c.runSucceeds;
    services.mayStart = c.mayStart;
    services.startSucceeds = c.startSucceeds;
    // Captures by reference, so a server created during Wait lives on in daemon until the end of
    // this iteration. With comesUp false nothing is created, and the open after the wait fails.
    services.whileWaiting = [&] {
      if (c.comesUp) daemon.emplace(Silent(), socketPath);
    };

    DriverLink link;
    // The expected started argv shows the program path is this folder with "pylo" appended.
    EXPECT_EQ(OpenDriver(link, services, socketPath, "/opt/kest/"), c.opened);
    EXPECT_EQ(link.IsOpen(), c.opened);
    EXPECT_EQ(services.ran, c.ran);
    EXPECT_EQ(services.started,
              c.started ? std::vector<Argv>{{"/opt/kest/pylo"}} : std::vector<Argv>{});
    // MayStartDaemon is only consulted on the no-service-manager path. When it says no, started
    // stays empty.
    if (!c.systemd && !c.listening) {
      EXPECT_EQ(services.askedToStart, std::vector<std::string>{"/opt/kest/pylo"});
    }
    // Stops the case on a mismatch, so waits[0] below is never read out of range.
    ASSERT_EQ(services.waits.size(), c.waits) << "one wait, never a second";
    if (c.waits) {
      EXPECT_EQ(services.waits[0], 500ms);
    }
  }
}

// The exact unit InstallDriver must write for program folder /opt/kest/. ExecStart is that folder
// plus "pylo".
constexpr char kUnitText[] =
    "[Unit]\n"
    "Description=Network Fire Wall\n"
    "After=network-pre.target\n"
    "\n"
    "[Service]\n"
    "ExecStart=/opt/kest/pylo\n"
    "Restart=on-failure\n"
    "\n"
    "[Install]\n"
    "WantedBy=multi-user.target\n";

TEST(InstallDriver, WritesTheUnitAndHasSystemdTakeItUp) {
  const struct {
    const char* why;
    bool systemd;
    std::vector<Argv> ran;
  } kCases[] = {
      {"systemd runs",
       true,
       {{"systemctl", "daemon-reload"}, {"systemctl", "enable", "pylo_slot.service"}}},
      {"no running systemd: nothing to reload, enabling works on files",
       false,
       {{"systemctl", "enable", "pylo_slot.service"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TempFolder units;
    FakeServiceControl services;
    services.systemd = c.systemd;
    // Takes the units directory and the program folder. Writing the unit and the systemctl calls
    // are all checked below.
    ASSERT_TRUE(InstallDriver(services, units.Path(), "/opt/kest/"));
    const std::string unit = units.Folder() + "pylo_slot.service";
    EXPECT_EQ(ReadFile(unit), kUnitText);
    struct stat s {};
    ASSERT_EQ(::stat(unit.c_str(), &s), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a regular rw-r--r-- file compares equal to 0644.
    EXPECT_EQ(s.st_mode & 07777, 0644u);
    EXPECT_EQ(FilesIn(units.Path()), std::set<std::string>{"pylo_slot.service"})
        << "no temporary file left behind";
    // With systemd running, daemon-reload comes before enable. Without it, only enable runs.
    EXPECT_EQ(services.ran, c.ran);
  }
}

TEST(InstallDriver, Refusals) {
  const struct {
    const char* why;
    bool unitExists;
    bool runSucceeds;
    const char* programFolder;
    std::vector<Argv> ran;
  } kCases[] = {
      {"the unit exists already", true, true, "/opt/kest/", {}},
      {"systemd does not take it up", false, false, "/opt/kest/", {{"systemctl", "daemon-reload"}}},
      {"a program folder that would add a directive",
       false,
       true,
       "/opt/x\nExecStartPre=/tmp/evil/",
       {}},
  };
  // In the reload-failure case the only command is daemon-reload; enable never runs. In the
  // newline case nothing runs at all.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TempFolder units;
    const std::string unit = units.Folder() + "pylo_slot.service";
    // A unit already on disk with different content. The refusal must leave it byte for byte.
    if (c.unitExists) std::ofstream(unit) << "old";
    FakeServiceControl services;
    services.runSucceeds = c.runSucceeds;
    EXPECT_FALSE(InstallDriver(services, units.Path(), c.programFolder));
    EXPECT_EQ(services.ran, c.ran);
    // When no unit existed before, the folder must end empty, even in the case where daemon-reload
    // ran and failed.
    if (c.unitExists) {
      EXPECT_EQ(ReadFile(unit), "old") << "left as it was";
      EXPECT_EQ(FilesIn(units.Path()), std::set<std::string>{"pylo_slot.service"});
    } else {
      EXPECT_TRUE(FilesIn(units.Path()).empty()) << "nothing half-installed stays";
    }
  }

  // A units folder that does not exist fails before any systemctl command is issued.
  FakeServiceControl services;
  EXPECT_FALSE(InstallDriver(services, "/nonexistent/kest-units", "/opt/kest/"));
  EXPECT_TRUE(services.ran.empty());
}

TEST(ServiceUnitText, ExecStartKeepsThePathWhatItIs) {
  const struct {
    const char* why;
    std::string programFolder;
    std::optional<std::string> execStart;
  } kCases[] = {
      {"a plain path", "/opt/kest/", "ExecStart=/opt/kest/pylo"},
      {"a space: quoted", "/opt/my kest/", "ExecStart=\"/opt/my kest/pylo\""},
      {"a percent sign is no specifier", "/opt/100%/", "ExecStart=/opt/100%%/pylo"},
      {"a quote: escaped", "/opt/a\"b/", "ExecStart=\"/opt/a\\\"b/pylo\""},
      {"a backslash: escaped", "/opt/a\\b/", "ExecStart=\"/opt/a\\\\b/pylo\""},
      {"UTF-8 as it is", "/opt/防火墙/", "ExecStart=/opt/防火墙/pylo"},
      {"a newline would start a directive", "/opt/x\nUser=nobody/", std::nullopt},
      {"a tab", "/opt/x\ty/", std::nullopt},
      {"a dollar would be a variable", "/opt/$HOME/", std::nullopt},
      {"not absolute", "opt/kest/", std::nullopt},
  };
  // Per the cases, a space wraps the path in quotes, % is doubled, and a quote or backslash gets a
  // backslash inside quotes. UTF-8 passes unchanged. A newline, a tab, a $ or a relative folder
  // gives no unit at all.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const auto text = ServiceUnitText(c.programFolder);
    // Asserted so a refused case stops before the text is read.
    ASSERT_EQ(text.has_value(), c.execStart.has_value());
    if (!text) continue;
    std::istringstream lines(*text);
    std::string line;
    std::vector<std::string> execStarts;
    // Collects every ExecStart line. Requiring exactly one shows the folder text added no further
    // ExecStart directive.
    while (std::getline(lines, line))
      if (line.rfind("ExecStart=", 0) == 0) execStarts.push_back(line);
    EXPECT_EQ(execStarts, std::vector<std::string>{*c.execStart});
  }
}

TEST(SystemServiceControl, RunChecksHowTheProgramEnded) {
  const struct {
    const char* why;
    Argv argv;
    bool succeeded;
  } kCases[] = {
      {"exit status 0", {"/bin/true"}, true},
      {"exit status 1", {"/bin/false"}, false},
      {"a bare name, from the system's folders", {"true"}, true},
      {"killed by a signal is no success", {"/bin/sh", "-c", "kill -9 $$"}, false},
      {"no such program", {"/nonexistent/program"}, false},
      {"nothing to run", {}, false},
  };
  // One instance is reused for every case.
  SystemServiceControl services;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(services.Run(c.argv), c.succeeded);
  }
}

// "true" ran in the previous test as a bare name. Here a probe reachable only through PATH must
// not run, so bare names are resolved in fixed system folders, not through PATH.
TEST(SystemServiceControl, BareNamesAreNotLookedUpInPath) {
  TempFolder folder;
  const std::string program = folder.Folder() + "kest-path-probe";
  std::ofstream(program) << "#!/bin/sh\nexit 0\n";
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  // If PATH was unset, it is restored as an empty string rather than removed.
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  ::setenv("PATH", folder.Path().c_str(), 1);
  SystemServiceControl services;
  const bool ran = services.Run({"kest-path-probe"});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(services.Run({program})) << "the same program by its path runs";
}

// The process whose command line carries `marker`, waiting for it to show up.
std::optional<pid_t> AwaitProcess(const std::string& marker) {
  // 500 attempts 10 ms apart bound the wait to roughly five seconds. The first matching process
  // wins.
  for (int attempt = 0; attempt < 500; ++attempt) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      // Skips entries such as self or sys that are not process ids.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (ReadFile(entry.path().string() + "/cmdline").find(marker) != std::string::npos)
        return static_cast<pid_t>(std::stol(name));
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

TEST(SystemServiceControl, DetachedProgramHoldsNothingOfOurs) {
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);  // without close-on-exec: a plain start would pass it on
  TempFolder folder;
  const std::string marker = folder.Folder() + "detached-marker";
  SystemServiceControl services;
  // marker becomes the shell's $0, so it shows in /proc cmdline without affecting the script. The
  // trailing ":" gives the shell one more command after sleep, so it stays running as the process
  // inspected.
  ASSERT_TRUE(services.StartDetached({"/bin/sh", "-c", "sleep 30; :", marker}));
  ::close(leaked[0]);
  ::close(leaked[1]);
  const auto pid = AwaitProcess(marker);
  ASSERT_TRUE(pid);
  const std::string proc = "/proc/" + std::to_string(*pid);

  // A multiset, because the three standard descriptors may all point at /dev/null.
  std::multiset<std::string> targets;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd"))
    targets.insert(std::filesystem::read_symlink(fd.path()).string());
  const std::string cwd = std::filesystem::read_symlink(proc + "/cwd").string();
  const std::string stat = ReadFile(proc + "/stat");
  // Fields are read after the last ')' because the command name in parentheses may hold spaces.
  // Then come state, parent id, process group and session, in that order.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string state;
  long parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  // The shell and its sleep share the process group the detached start made for them.
  if (group > 0 && group != ::getpgrp()) ::kill(-static_cast<pid_t>(group), SIGKILL);

  // Exactly three descriptors, all /dev/null, so the pipe from above was not inherited.
  EXPECT_EQ(targets, (std::multiset<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_EQ(cwd, "/");
  EXPECT_NE(session, static_cast<long>(::getsid(0))) << "a session of its own";
  EXPECT_NE(parent, static_cast<long>(::getpid())) << "not a child of ours to reap";
}

// Each call gets a false result, whether exec fails, the path is relative or argv is empty.
TEST(SystemServiceControl, DetachedStartReportsAFailedExec) {
  SystemServiceControl services;
  EXPECT_FALSE(services.StartDetached({"/nonexistent/pylo"}));
  EXPECT_FALSE(services.StartDetached({"relative/pylo"}));
  EXPECT_FALSE(services.StartDetached({}));
}

TEST(ProgramOnlyOwnerCanChange, Cases) {
  TempFolder folder;  // 0700, ours
  const std::string& base = folder.Path();
  // Sets the mode with chmod after writing, because the creation mode would have been shaped by
  // umask.
  const auto make = [&](const std::string& name, mode_t mode) {
    std::ofstream(base + "/" + name) << "#!/bin/sh\n";
    ::chmod((base + "/" + name).c_str(), mode);
    return base + "/" + name;
  };
  const std::string good = make("good", 0755);
  const std::string groupWritable = make("group-writable", 0775);
  const std::string notExecutable = make("not-executable", 0644);
  const std::string link = base + "/link";
  ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
  const std::string openFolder = base + "/open";
  ASSERT_EQ(::mkdir(openFolder.c_str(), 0755), 0);
  // mkdir's mode passes through umask; chmod does not, so it gives the folder its 0777.
  ASSERT_EQ(::chmod(openFolder.c_str(), 0777), 0);
  std::ofstream(openFolder + "/pylo") << "#!/bin/sh\n";
  ::chmod((openFolder + "/pylo").c_str(), 0755);

  // The expected owner is passed in, so me + 1 makes the same good file fail the owner check.
  const uid_t me = ::geteuid();
  const struct {
    const char* why;
    std::string program;
    uid_t owner;
    bool trusted;
  } kCases[] = {
      {"owner's, closed to others", good, me, true},
      {"another owner's", good, me + 1, false},
      {"writable by the group", groupWritable, me, false},
      {"not executable", notExecutable, me, false},
      {"a link", link, me, false},
      {"in a folder anyone may write", openFolder + "/pylo", me, false},
      {"missing", base + "/missing", me, false},
      {"a system program", "/bin/true", 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ProgramOnlyOwnerCanChange(c.program, c.owner), c.trusted);
  }
  // /bin/true is root-owned and passes with owner 0, so the result depends only on whether this
  // test runs as root.
  EXPECT_EQ(SystemServiceControl().MayStartDaemon("/bin/true"), ::geteuid() == 0)
      << "only root starts the daemon itself";
}

}  // namespace
}  // namespace kest::testing
