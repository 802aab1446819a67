// Route tracing on real packets: a client, a router and a target in network namespaces of
// their own, the echo through the system's ICMP sockets. Needs root (skips without).
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/tools/echo_socket.h"
#include "app/tools/route_trace.h"
#include "app/tools/system_resolver.h"
#include "tests/app/tools/trace_fakes.h"
#include "tests/support/network_sandbox.h"
#include "tests/support/route_sandbox.h"
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

using pylo::testing::NetworkSandbox;
using pylo::testing::RouteSandbox;
using Lines = std::vector<std::string>;

// The user and group id that the child in TraceAsNobody takes, so its run holds no root
// capabilities.
constexpr uid_t kNobody = 65534;
const std::string kTarget = RouteSandbox::kTargetAddress;
// The line for a target without a reverse name: the empty name leaves two blanks after the first
// word, and any location follows the trailing blank.
const std::string kTargetLine = "分析  (" + kTarget + ") ";

// Each test runs against a sandbox built in SetUp. Job assembles a real job around the fixture's
// state, and a run goes either through TraceFromClient, on a thread in the client namespace, or
// through TraceAsNobody, in a forked child.
class RouteTraceE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp leaves the test body unrun, so nothing below is reached without root.
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    ASSERT_TRUE(sandbox_.Make());
  }

  // The prober is opened only when the run asks for it, of the kind the test chose. locations_ is
  // copied here, so a test must set it before calling Job.
  TraceJob Job(std::shared_ptr<testing::CollectedRun> run, EchoSocketKind kind,
               TraceSettings settings = {}, TraceMode mode = TraceMode::kTrace) {
    TraceJob job;
    job.mode = mode;
    job.hostText = kTarget;
    job.settings = settings;
    job.resolver = std::make_shared<SystemResolver>();
    job.openProber = [kind] { return OpenEchoProber(kind); };
    job.locations = locations_;
    job.output = run->output;
    return job;
  }

  // A run on a thread inside the client's namespace; its lines.
  Lines TraceFromClient(const TraceJob& job, const std::shared_ptr<testing::CollectedRun>& run) {
    // RunTrace returns only when the run is over, so the collected lines are complete once
    // InNamespace returns.
    EXPECT_TRUE(NetworkSandbox::InNamespace(sandbox_.Client(), [&] { RunTrace(job); }));
    EXPECT_TRUE(run->ended);
    return run->lines;
  }

  // A run in a child process that enters the client's namespace and then becomes nobody,
  // without CAP_NET_RAW; its lines.
  Lines TraceAsNobody(const TraceJob& job, const std::shared_ptr<testing::CollectedRun>& run) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {"no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeEnds[0]);
      // The namespace is joined before the ids are dropped, because joining needs the privileges
      // about to be given up.
      pylo::testing::NamespaceVisit visit(sandbox_.Client());
      // Supplementary groups and group ids go before the user id: once the user id is no longer 0,
      // the process can no longer change them.
      const bool dropped = visit.Joined() && ::setgroups(0, nullptr) == 0 &&
                           ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                           ::setresuid(kNobody, kNobody, kNobody) == 0;
      // The child's run fills its own copy of run->lines, which the parent never sees; the pipe
      // carries the lines back.
      if (dropped) RunTrace(job);
      std::string text;
      // A failed drop sends one marker line instead, so the test fails on its lines rather than
      // passing.
      for (const std::string& line : dropped ? run->lines : Lines{"not nobody"})
        text += line + "\n";
      // _exit leaves without running the copied process's exit handlers or static destructors; its
      // status tells whether every byte was written.
      const bool written =
          ::write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    // Reading stops at end of file, which comes only after the child exits, because the parent
    // closed its own write end first.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that wrote short or died fails here, even if its lines look right.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Lines lines;
    // Each line is cut at its newline, and any text after the last newline is dropped.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }

  static void ExpectRouterThenTarget(const Lines& lines, const std::string& routerLocation = "",
                                     const std::string& targetLocation = "") {
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], kTargetLine + targetLocation);
    // Hop numbers as indexes from 0; some round-trip time; the replying node; its location.
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(" 0 {1,4}[0-9]{1,4} ms  10\\.231\\.1\\.1 " + routerLocation)))
        << lines[1];
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(" 1 {1,4}[0-9]{1,4} ms  10\\.231\\.2\\.2 " + targetLocation)))
        << lines[2];
    EXPECT_EQ(lines[3], "完成");
  }

  RouteSandbox sandbox_;
  // Null unless a test loads a table; while it is null, hop and target lines carry no location.
  std::shared_ptr<const LocationTable> locations_;
};

TEST_F(RouteTraceE2e, RawSocketFindsTheRouterAndTheTarget) {
  auto run = std::make_shared<testing::CollectedRun>();
  ExpectRouterThenTarget(TraceFromClient(Job(run, EchoSocketKind::kRaw), run));
}

TEST_F(RouteTraceE2e, DatagramSocketFindsTheRouterOnTheErrorQueue) {
  // The range 0 to 2147483647 lets every group open datagram ICMP sockets.
  ASSERT_TRUE(sandbox_.SetPingGroups("0 2147483647"));
  auto run = std::make_shared<testing::CollectedRun>();
  ExpectRouterThenTarget(TraceFromClient(Job(run, EchoSocketKind::kDatagram), run));
}

// An ordinary user has no raw socket: the datagram one is what a plain run uses.
TEST_F(RouteTraceE2e, OrdinaryUserTracesThroughTheDatagramSocket) {
  ASSERT_TRUE(sandbox_.SetPingGroups("0 2147483647"));
  auto run = std::make_shared<testing::CollectedRun>();
  // As nobody the raw socket cannot be opened, so kAny has to use the datagram kind.
  ExpectRouterThenTarget(TraceAsNobody(Job(run, EchoSocketKind::kAny), run));
}

TEST_F(RouteTraceE2e, OrdinaryUserOutsideThePingGroupsIsToldWhyOnce) {
  // A range whose low end exceeds its high end admits no group, so even the datagram socket is
  // refused.
  ASSERT_TRUE(sandbox_.SetPingGroups("1 0"));
  auto run = std::make_shared<testing::CollectedRun>();
  const Lines lines = TraceAsNobody(Job(run, EchoSocketKind::kAny), run);
  // The refusal takes the place of every hop line, and no closing line follows.
  EXPECT_EQ(lines, (Lines{kTargetLine, EchoRefusedLine()}));
  EXPECT_NE(EchoRefusedLine().find("net.ipv4.ping_group_range"), std::string::npos);
}

TEST_F(RouteTraceE2e, DroppedEchoRepliesTimeOut) {
  // Only echo replies are dropped, so the router's answer for hop 0 still arrives.
  ASSERT_TRUE(sandbox_.DropEchoReplies());
  ASSERT_TRUE(sandbox_.SetPingGroups("0 2147483647"));
  for (const EchoSocketKind kind : {EchoSocketKind::kRaw, EchoSocketKind::kDatagram}) {
    SCOPED_TRACE(kind == EchoSocketKind::kRaw ? "raw" : "datagram");
    auto run = std::make_shared<testing::CollectedRun>();
    const auto started = std::chrono::steady_clock::now();
    // Three hops with 300 ms waits: hop 0 answers, and hops 1 and 2 each wait the full 300 ms, so
    // the run takes at least 600 ms.
    const Lines lines = TraceFromClient(Job(run, kind, {3, std::chrono::milliseconds(300)}), run);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    // With no location table, the router's line ends in the blank after its address.
    EXPECT_TRUE(lines[1].ends_with("10.231.1.1 ")) << lines[1];
    EXPECT_EQ(lines[2], " 1    *     超时.");
    EXPECT_EQ(lines[3], " 2    *     超时.");
    // Each timeout waited its 300 ms, and not much more.
    EXPECT_GE(took, std::chrono::milliseconds(600));
    EXPECT_LT(took, std::chrono::seconds(3));
  }
}

TEST_F(RouteTraceE2e, LookupOfTheTargetAddressWithoutReverseName) {
  auto run = std::make_shared<testing::CollectedRun>();
  // Lookup mode never probes, and the resolver inside the sandbox finds no reverse name, so the
  // line has an empty name.
  const Lines lines = TraceFromClient(Job(run, EchoSocketKind::kRaw, {}, TraceMode::kLookup), run);
  EXPECT_EQ(lines, Lines{kTargetLine});
  EXPECT_EQ(lines[0].substr(0, std::strlen("分析  (")), "分析  (");
}

TEST_F(RouteTraceE2e, HopLinesEndWithTheirLocations) {
  kest::testing::TempFolder folder;
  const auto file = testing::LocationFile({
      {testing::Ip(10, 231, 0, 0), testing::Ip(10, 231, 255, 255), "实验网"},
      {testing::Ip(10, 231, 1, 1), testing::Ip(10, 231, 1, 1), "路由器"},
      {testing::Ip(10, 231, 2, 0), testing::Ip(10, 231, 2, 255), "目标网"},
  });
  std::ofstream(folder.File("IPC.DAT"), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  LocationLoad load = LoadLocationTable(folder.File("IPC.DAT"));
  ASSERT_EQ(load.error, "");
  // The table moves into shared read-only ownership, so every copy of the job can hold it.
  locations_ = std::make_shared<const LocationTable>(std::move(load.table));
  auto run = std::make_shared<testing::CollectedRun>();
  ExpectRouterThenTarget(TraceFromClient(Job(run, EchoSocketKind::kRaw), run), "路由器", "目标网");
}

// The table the build makes from geoip-database and iso-codes; absent without them.
TEST(GeneratedLocationTable, CountriesInChineseAndTheSpecialRanges) {
  // KEST_LOCATION_TABLE is the path the build gives for the generated table.
  if (!std::filesystem::exists(KEST_LOCATION_TABLE))
    GTEST_SKIP() << "no " << KEST_LOCATION_TABLE << ": geoip-database or iso-codes missing";
  const LocationLoad load = LoadLocationTable(KEST_LOCATION_TABLE);
  ASSERT_EQ(load.error, "");
  const struct {
    const char* address;
    std::uint32_t number;
    const char* location;
  } kKnown[] = {
      {"1.2.4.8, CNNIC's public name server", testing::Ip(1, 2, 4, 8), "中国"},
      {"193.99.144.80, heise online", testing::Ip(193, 99, 144, 80), "德国"},
      {"192.168.1.1", testing::Ip(192, 168, 1, 1), "局域网"},
      {"172.31.255.255", testing::Ip(172, 31, 255, 255), "局域网"},
      {"10.0.0.1", testing::Ip(10, 0, 0, 1), "局域网"},
      {"127.0.0.1", testing::Ip(127, 0, 0, 1), "本机"},
      {"100.64.0.1, carrier-grade NAT", testing::Ip(100, 64, 0, 1), "保留地址"},
      {"224.0.0.251, multicast", testing::Ip(224, 0, 0, 251), "保留地址"},
  };
  for (const auto& c : kKnown) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(load.table.LookupLocation(c.number), c.location);
  }
}

}  // namespace
}  // namespace kest
