/*
 * Tests route tracing against fakes. FakeRun wires a FakeResolver, a FakeProber fed with scripted
 * answers and an optional location table into a TraceJob, then runs RunTrace on the calling thread
 * and returns the collected lines. Other tests cover the line formatters, strict parsing of dotted
 * addresses and host names, stopping a run while a probe is held, a TraceThread outliving its
 * starter, the host taken from a remote column, and the range checks of ReadTraceSettings. Hop
 * lines count from 0, one below the TTL of the probe behind them.
 */
#include "app/tools/route_trace.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/link/settings_store.h"
#include "app/tools/trace_settings.h"
#include "tests/app/tools/trace_fakes.h"

namespace kest {
namespace {

using testing::CollectedRun;
using testing::FakeProber;
using testing::FakeResolver;
using testing::Ip;
using testing::ProberOver;
using testing::Reply;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kTarget = Ip(10, 1, 2, 3);
constexpr std::uint32_t kRouter = Ip(192, 168, 1, 1);

// A run of `host` against the fakes, on this thread.
struct FakeRun {
  // The resolver's maps start empty, so by default no name resolves and no address has a reverse
  // name.
  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
  std::shared_ptr<FakeProber> prober;
  // Null unless a test sets it; while it is null, hop and target lines end in a bare blank.
  std::shared_ptr<const LocationTable> locations;
  CollectedRun collected;
  // Set by the job's openProber, so a test can tell whether the run got as far as probing.
  bool proberOpened = false;

  // The prober hands out these answers in order; with none left, a probe times out, as
  // TargetThatNeverAnswersGivesEveryHop expects.
  explicit FakeRun(std::vector<ProbeResult> answers = {})
      : prober(std::make_shared<FakeProber>(std::move(answers))) {}

  TraceJob Job(TraceMode mode, std::string host, TraceSettings settings = {}) {
    TraceJob job;
    job.mode = mode;
    job.hostText = std::move(host);
    job.settings = settings;
    job.resolver = resolver;
    // Captures this, so the job must not outlive the FakeRun; the threaded test below swaps in a
    // lambda that holds the prober itself.
    job.openProber = [this] {
      proberOpened = true;
      return ProberOpening{ProberOver(prober), {}};
    };
    job.locations = locations;
    job.output = collected.output;
    return job;
  }
  // Lines accumulate in collected across calls, so callers that run twice clear it between runs.
  Lines Go(TraceMode mode, std::string host, TraceSettings settings = {}) {
    RunTrace(Job(mode, std::move(host), settings));
    return collected.lines;
  }
};

TEST(TraceLines, FormatsAsThePageShowsThem) {
  // HopLine right-aligns the hop in two places and the time in four, then writes " ms  ", the
  // address, a blank and the location; 30 and 1999 fill both fields exactly.
  const struct {
    const char* why;
    std::string line, expected;
  } kLines[] = {
      {"hop numbers take two places, times four", HopLine(0, 3, kRouter, "局域网"),
       " 0    3 ms  192.168.1.1 局域网"},
      {"an address without location ends in its blank", HopLine(30, 1999, kTarget, ""),
       "30 1999 ms  10.1.2.3 "},
      {"a timeout keeps the columns", TimeoutLine(7), " 7    *     超时."},
      {"the target with its name", TargetLine("host.example", kTarget, "中国"),
       "分析 host.example (10.1.2.3) 中国"},
      {"a target without a name: two blanks in a row", TargetLine("", kTarget, ""),
       "分析  (10.1.2.3) "},
      {"the box's text as typed", UnresolvedLine("no.such.host"), "不能解析主机名称 no.such.host"},
      {"control characters cannot break the line", UnresolvedLine("a\nb\tc"),
       "不能解析主机名称 a?b?c"},
  };
  for (const auto& c : kLines) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.line, c.expected);
  }
}

TEST(TraceHostText, AddressesAreWrittenOutInFull) {
  // A valid text has exactly four parts, each of 1 to 3 digits with no leading zero, at most 255,
  // and no blanks around it. The all-ones address parses here even though a run refuses it.
  const struct {
    const char* text;
    std::optional<std::uint32_t> address;
  } kTexts[] = {
      {"10.1.2.3", kTarget},
      {"0.0.0.0", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"010.1.1.1", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1..2.3", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1.2.3.4444", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDottedAddress(c.text), c.address);
  }
}

TEST(TraceHostText, NamesThatMayBeAskedAbout) {
  // A name is made of labels of ASCII letters, digits, hyphens or underscores, up to 63 characters
  // each, neither starting nor ending with a hyphen, with an optional final dot. Texts of digits
  // and dots alone are not names, even when they are not addresses.
  const struct {
    std::string text;
    bool name;
  } kNames[] = {
      {"www.example.com", true},
      {"localhost", true},
      {"host-1.example.", true},
      {"_srv.example", true},
      {"1.2.3", false},
      {"1.2.3.4.5", false},
      {"a b.example", false},
      {"主机.example", false},
      {"", false},
      {".", false},
      {"a..b", false},
      {"-a.example", false},
      {"a-.example", false},
      {std::string(64, 'a') + ".example", false},
      {std::string(63, 'a') + ".b", true},
      {std::string(10000, 'a'), false},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(IsHostName(c.text), c.name);
  }
}

// Whatever the box holds, a text that names no host gives the one line and ends the run: no
// probe, and the name service asked only about what could be a name.
TEST(TraceRun, BadHostTextGivesTheOneLine) {
  const struct {
    const char* why;
    std::string text;
    bool asked;
  } kBad[] = {
      {"empty box", "", false},
      {"10,000 characters", std::string(10000, 'x'), false},
      {"the all-ones address", "255.255.255.255", false},
      {"three parts of an address", "1.2.3", false},
      {"a name that does not resolve", "no.such.host.example", true},
      {"a name with blanks", "www example com", false},
      {"a name not in ASCII", "追捕.example", false},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.why);
    FakeRun run;
    // Both modes share one FakeRun, so the lines and the ended flag are reset first, while the
    // resolver's record of questions keeps both runs.
    for (const TraceMode mode : {TraceMode::kLookup, TraceMode::kTrace}) {
      run.collected.lines.clear();
      run.collected.ended = false;
      EXPECT_EQ(run.Go(mode, c.text), Lines{UnresolvedLine(c.text)});
      EXPECT_TRUE(run.collected.ended);
    }
    // Only the well-formed name that fails to resolve reaches the resolver; the all-ones address
    // is refused without being asked about.
    EXPECT_EQ(!run.resolver->asked.empty(), c.asked);
    EXPECT_FALSE(run.proberOpened);
  }
}

TEST(TraceRun, AllOnesFromTheNameServiceIsNoAddress) {
  FakeRun run;
  run.resolver->names["broadcast.example"] = {0xFFFFFFFF, "broadcast.example"};
  EXPECT_EQ(run.Go(TraceMode::kTrace, "broadcast.example"),
            Lines{UnresolvedLine("broadcast.example")});
  EXPECT_FALSE(run.proberOpened);
}

TEST(TraceRun, LookupOfAnAddressWithoutReverseName) {
  FakeRun run;
  run.locations = testing::Locations({{Ip(10, 0, 0, 0), Ip(10, 255, 255, 255), "局域网"}});
  // No reverse name leaves the name empty, hence the two blanks; the location comes from the
  // table.
  EXPECT_EQ(run.Go(TraceMode::kLookup, "10.1.2.3"), Lines{"分析  (10.1.2.3) 局域网"});
  EXPECT_TRUE(run.collected.ended);
  EXPECT_FALSE(run.proberOpened);
}

TEST(TraceRun, LookupOfANameTakesItsOfficialName) {
  FakeRun run;
  run.resolver->names["www"] = {kTarget, "www.example.com"};
  // The line shows the resolver's official name, not the text typed.
  EXPECT_EQ(run.Go(TraceMode::kLookup, "www"), Lines{"分析 www.example.com (10.1.2.3) "});
}

TEST(TraceRun, TargetAtTheFirstHop) {
  // Reply's third argument marks an echo reply, which ends the trace.
  FakeRun run({Reply(kTarget, 1, true)});
  run.resolver->reverse[kTarget] = "target.example";
  EXPECT_EQ(run.Go(TraceMode::kTrace, "10.1.2.3"),
            (Lines{"分析 target.example (10.1.2.3) ", " 0    1 ms  10.1.2.3 ", "完成"}));
  EXPECT_TRUE(run.collected.ended);
  ASSERT_EQ(run.prober->probes.size(), 1u);
  // One probe with TTL 1 reaches the target, which is shown as hop 0; the default wait is 2000 ms.
  EXPECT_EQ(run.prober->probes[0].ttl, 1);
  EXPECT_EQ(run.prober->probes[0].target, kTarget);
  EXPECT_EQ(run.prober->probes[0].wait, std::chrono::milliseconds(2000));
}

TEST(TraceRun, RoutersThenTargetEachWithItsLocation) {
  FakeRun run({Reply(kRouter, 2), Reply(Ip(202, 108, 22, 5), 35), Reply(kTarget, 40, true)});
  // Three ranges, so each hop line and the target line pick up a different location.
  run.locations = testing::Locations({{Ip(192, 168, 0, 0), Ip(192, 168, 255, 255), "局域网"},
                                      {Ip(202, 0, 0, 0), Ip(202, 255, 255, 255), "中国"},
                                      {Ip(10, 0, 0, 0), Ip(10, 255, 255, 255), "内网"}});
  EXPECT_EQ(run.Go(TraceMode::kTrace, "10.1.2.3"),
            (Lines{"分析  (10.1.2.3) 内网", " 0    2 ms  192.168.1.1 局域网",
                   " 1   35 ms  202.108.22.5 中国", " 2   40 ms  10.1.2.3 内网", "完成"}));
}

// The target's address answering without echo data (an ICMP error from the target itself)
// is not the end: only the echo reply is.
TEST(TraceRun, OnlyTheEchoReplyEndsTheTrace) {
  // Two replies from the target: the first, without echo data, is hop 0 and the echo reply is hop
  // 1. The target line, two hops and the closing line make four.
  FakeRun run({Reply(kTarget, 1, false), Reply(kTarget, 1, true)});
  EXPECT_EQ(run.Go(TraceMode::kTrace, "10.1.2.3").size(), 4u);
  EXPECT_EQ(run.collected.lines.back(), "完成");
}

TEST(TraceRun, TargetThatNeverAnswersGivesEveryHop) {
  FakeRun run;
  const Lines lines = run.Go(TraceMode::kTrace, "10.1.2.3");
  // The target line plus 31 timeouts for hops 0 to 30, with no closing line since the target never
  // answered; the last probe used TTL 31.
  ASSERT_EQ(lines.size(), 32u);
  for (int hop = 0; hop < 31; ++hop) EXPECT_EQ(lines[hop + 1], TimeoutLine(hop));
  EXPECT_TRUE(run.collected.ended);
  EXPECT_EQ(run.prober->probes.back().ttl, 31);
}

TEST(TraceRun, FailedProbesSayErrorAndTheTraceGoesOn) {
  // The failed probe still takes hop 0, so the target's reply becomes hop 1.
  FakeRun run({ProbeResult{ProbeResult::Kind::kFailed}, Reply(kTarget, 5, true)});
  EXPECT_EQ(run.Go(TraceMode::kTrace, "10.1.2.3"),
            (Lines{"分析  (10.1.2.3) ", "Error", " 1    5 ms  10.1.2.3 ", "完成"}));
}

TEST(TraceRun, SettingsShortenTheRun) {
  FakeRun run;
  // Three hops with 50 ms waits give three timeouts and no closing line.
  const Lines lines = run.Go(TraceMode::kTrace, "10.1.2.3", {3, std::chrono::milliseconds(50)});
  EXPECT_EQ(lines, (Lines{"分析  (10.1.2.3) ", TimeoutLine(0), TimeoutLine(1), TimeoutLine(2)}));
  EXPECT_EQ(run.prober->probes.back().wait, std::chrono::milliseconds(50));
}

TEST(TraceRun, NoEchoOnThisSystemSaysWhyOnce) {
  FakeRun run;
  TraceJob job = run.Job(TraceMode::kTrace, "10.1.2.3");
  // A null prober with a reason: the reason follows the target line once, and the run still ends.
  job.openProber = [] { return ProberOpening{nullptr, "no echo: ping_group_range"}; };
  RunTrace(job);
  EXPECT_EQ(run.collected.lines, (Lines{"分析  (10.1.2.3) ", "no echo: ping_group_range"}));
  EXPECT_TRUE(run.collected.ended);
}

// Stopped while a probe is out: the run writes nothing more and does not end (so the page's
// buttons stay as they are), and stopping does not wait for the probe.
TEST(TraceRun, StopDuringAProbe) {
  FakeRun run({Reply(kRouter, 1)});
  // Hold keeps the probe out until Release, and AwaitProbes(1) returns once the probe is sent, so
  // Stop lands while it is out.
  run.prober->Hold();
  std::vector<std::string> lines;
  bool ended = false;
  std::mutex mutex;
  // The worker thread writes through this output, so the mutex guards the line list.
  auto output = std::make_shared<TraceOutput>(
      [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
      },
      [&] { ended = true; });
  TraceJob job = run.Job(TraceMode::kTrace, "10.1.2.3");
  job.output = output;
  // The job is copied into the thread, so the worker keeps everything it uses.
  std::thread worker([job] { RunTrace(job); });
  run.prober->AwaitProbes(1);
  output->Stop();
  EXPECT_TRUE(output->Stopped());
  run.prober->Release();
  worker.join();
  // After Stop, the released reply writes no hop line, the end callback never runs, and no further
  // probe is sent.
  EXPECT_EQ(lines, Lines{"分析  (10.1.2.3) "});
  EXPECT_FALSE(ended);
  EXPECT_EQ(run.prober->probes.size(), 1u);
}

TEST(TraceRun, ThreadEndsOnItsOwnAndOutlivesWhoStartedIt) {
  // Created outside the scope below, so the prober survives the FakeRun.
  auto prober = std::make_shared<FakeProber>(std::vector<ProbeResult>{Reply(kTarget, 1, true)});
  prober->Hold();
  std::mutex mutex;
  std::condition_variable done;
  bool ended = false;
  {
    FakeRun run;
    run.prober = prober;
    TraceJob job = run.Job(TraceMode::kTrace, "10.1.2.3");
    // Replaces FakeRun's lambda, which captures the FakeRun and would dangle once the scope
    // closes.
    job.openProber = [prober] { return ProberOpening{ProberOver(prober), {}}; };
    // A null line callback: only the end is watched, under the mutex the waiting thread uses.
    job.output = std::make_shared<TraceOutput>(nullptr, [&] {
      std::lock_guard lock(mutex);
      ended = true;
      done.notify_all();
    });
    TraceThread::Start(std::move(job));
    prober->AwaitProbes(1);
  }  // the run's starter is gone; the thread holds what it needs
  prober->Release();
  std::unique_lock lock(mutex);
  // Waits up to ten seconds for the thread, left running after its starter's scope closed, to
  // finish and call the end callback.
  EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return ended; }));
}

TEST(TraceRemoteColumn, TheAddressBeforeThePort) {
  // Returns everything before the colon; a text without a colon comes back whole, and an empty one
  // stays empty.
  EXPECT_EQ(HostFromRemoteColumn("10.1.2.3:8080"), "10.1.2.3");
  // All of a long address: a cut to 13 characters would trace another host.
  EXPECT_EQ(HostFromRemoteColumn("123.123.123.123:65535"), "123.123.123.123");
  EXPECT_EQ(HostFromRemoteColumn("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(HostFromRemoteColumn(""), "");
}

TEST(TraceSettingsRead, DefaultsAndWhatTheSettingsMayChange) {
  // Hops are taken from 1 to 31 and waits up to 10000 ms, while out-of-range values give the
  // defaults of 31 hops and 2000 ms. In each case here both values are in range or both are out.
  const struct {
    const char* why;
    std::optional<std::int64_t> hops, wait;
    int expectedHops;
    std::int64_t expectedWait;
  } kCases[] = {
      {"nothing stored", std::nullopt, std::nullopt, 31, 2000},
      {"shorter for a test", 3, 200, 3, 200},
      {"no hop at all is not taken", 0, 0, 31, 2000},
      {"beyond 31 hops is not taken", 32, 10001, 31, 2000},
      {"the limits themselves", 31, 10000, 31, 10000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // A fresh in-memory store for each case, so no value carries over.
    MemorySettingsStore settings;
    if (c.hops) settings.WriteInteger("", kTraceHopsSetting, *c.hops);
    if (c.wait) settings.WriteInteger("", kTraceWaitSetting, *c.wait);
    const TraceSettings read = ReadTraceSettings(settings);
    EXPECT_EQ(read.hops, c.expectedHops);
    EXPECT_EQ(read.wait.count(), c.expectedWait);
  }
}

}  // namespace
}  // namespace kest
