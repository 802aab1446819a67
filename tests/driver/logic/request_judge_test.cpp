/*
 * Tests request judging. JudgeRequestLocked decides pass, block or ask for a program's request:
 * first by the uploaded application rules, then by program-level packet rules, updating counters,
 * hit counts and log records along the way. It also checks that AppRuleSet::FromBlock refuses
 * malformed rule blocks and that AppRuleStore keeps its current set when an upload fails. Each
 * test builds a FilterHarness, uploads rules through it and judges a ConnectionEntry made by
 * Endpoint.
 */
#include "driver/logic/request_judge.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/driver/logic/filter_harness.h"

namespace pylo::testing {
namespace {

ConnectionEntry Endpoint(std::uint32_t transport, const char* name = "curl") {
  ConnectionEntry entry{};
  SetProcessName(entry, name);
  entry.nameValid = 1;
  entry.processId = 4242;
  entry.transport = transport;
  entry.localAddress = Ip("10.0.0.1");
  entry.localPort = Port(40000);
  entry.remoteAddress = Ip("10.0.0.2");
  entry.remotePort = Port(443);
  entry.key = 99;
  return entry;
}

class RequestJudgeTest : public ::testing::Test {
 protected:
  RequestDecision Judge(const ConnectionEntry& entry, std::uint32_t kind,
                        std::optional<std::string_view> imagePath = std::nullopt,
                        std::uint32_t length = 0) {
    // Passes the entry together with an optional full image path. Without that path, program names
    // are matched against the process name alone.
    return filter.requests.JudgeRequestLocked({entry, imagePath}, kind, length);
  }
  void UploadApps(const std::vector<AppRuleFixture>& rules,
                  const std::vector<std::uint32_t>& values = {}) {
    // Fails the test if the block is refused. `values` fills the pool that the List conditions of
    // detailed rules draw on.
    ASSERT_TRUE(filter.appRules.ReplaceAppRules(AppBlock(rules, values)));
  }

  FilterHarness filter;
};

// With filtering off, a rule that would block (access 0) still passes the request, gives no
// verdict, and leaves both total counters untouched.
TEST_F(RequestJudgeTest, ModeOffPassesEverythingUncounted) {
  filter.mode.SetFilterMode(kFilterOff);
  UploadApps({{.ruleId = 1, .path = "curl", .access = 0}});
  const RequestDecision decision = Judge(Endpoint(kTransportTcp), kRequestConnect);
  EXPECT_EQ(decision.action, std::uint32_t{kActionPass});
  EXPECT_FALSE(decision.verdict);
  EXPECT_EQ(Read(filter.counters.totalPassed) + Read(filter.counters.totalBlocked), 0u);
}

// With no rule naming the program, the request passes without a verdict and nothing is counted.
TEST_F(RequestJudgeTest, NoRulesPassUndecided) {
  const RequestDecision decision = Judge(Endpoint(kTransportUdp), kRequestOpen);
  EXPECT_EQ(decision.action, std::uint32_t{kActionPass});
  EXPECT_FALSE(decision.verdict);
  EXPECT_EQ(Read(filter.counters.totalPassed), 0u);
}

// Each case uploads one simple rule whose access bits name the allowed transports. A transport
// without its bit blocks, and the ask bit turns an allowed transport into an ask.
TEST_F(RequestJudgeTest, SimpleRulesByTransport) {
  const struct {
    const char* why;
    std::uint32_t access;
    std::uint32_t transport;
    std::uint32_t kind;
    std::uint32_t action;
  } kCases[] = {
      {"TCP only: UDP open blocked", kAccessTcp, kTransportUdp, kRequestOpen, kActionBlock},
      {"TCP only: UDP send blocked", kAccessTcp, kTransportUdp, kRequestSend, kActionBlock},
      {"TCP only: TCP connect passes", kAccessTcp, kTransportTcp, kRequestConnect, kActionPass},
      {"ask bit: TCP connect asks", kAccessTcp | kAccessAsk, kTransportTcp, kRequestConnect,
       kActionAsk},
      {"ask bit: TCP accept asks", kAccessTcp | kAccessAsk, kTransportTcp, kRequestAccept,
       kActionAsk},
      {"ask bit: TCP send asks", kAccessTcp | kAccessAsk, kTransportTcp, kRequestSend, kActionAsk},
      {"raw IP bit", kAccessRawIp, kTransportRawIp, kRequestSend, kActionPass},
      {"UDP bit", kAccessUdp, kTransportUdp, kRequestOpen, kActionPass},
      {"no bits blocks everything", 0, kTransportTcp, kRequestConnect, kActionBlock},
      {"unknown transport keeps block", kAccessTcp | kAccessUdp | kAccessRawIp, 7, kRequestConnect,
       kActionBlock},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // Replacing the whole set on each round keeps cases from seeing each other's rules.
    UploadApps({{.ruleId = 5, .path = "/usr/bin/curl", .flags = 3, .access = c.access}});
    const RequestDecision decision = Judge(Endpoint(c.transport), c.kind);
    EXPECT_EQ(decision.action, c.action);
    ASSERT_TRUE(decision.verdict);
    EXPECT_EQ(decision.verdict->ruleId, 5u);
    // The rule's flags value 3 comes back with 0x60 added.
    EXPECT_EQ(decision.verdict->flags, 0x63u) << "the rule's low bits plus copy and app marks";
  }
}

// A detailed rule passes only a request whose kind and conditions match its TCP entry. Anything
// else the rule covers gets its default action, here ask.
TEST_F(RequestJudgeTest, DetailedRules) {
  const std::vector<std::uint32_t> values = {Port(8443), Port(443)};
  AppRuleFixture rule{.ruleId = 8,
                      .path = "curl",
                      .matchAction = kActionPass,
                      .defaultAction = kActionAsk,
                      .access = kAccessTcp | kAccessDetailed};
  // The remote-port list draws on `values`; the endpoint's port 443 is among them, so only the
  // kind and the remote address decide the cases below.
  rule.tcp = {.kinds = kRequestConnect, .remote = Single(Ip("10.0.0.2")), .remotePort = List(2, 0)};
  UploadApps({rule}, values);
  const struct {
    const char* why;
    std::uint32_t transport;
    std::uint32_t kind;
    const char* remote;
    std::uint32_t action;
  } kCases[] = {
      {"connect to a matching peer", kTransportTcp, kRequestConnect, "10.0.0.2", kActionPass},
      {"send is not in the kind mask", kTransportTcp, kRequestSend, "10.0.0.2", kActionAsk},
      {"connect to another peer", kTransportTcp, kRequestConnect, "10.0.0.3", kActionAsk},
      {"UDP is not allowed: default action", kTransportUdp, kRequestOpen, "10.0.0.2", kActionAsk},
  };
  // Unlike a simple rule, a detailed rule gives its default action to a transport it lacks, rather
  // than blocking it.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ConnectionEntry entry = Endpoint(c.transport);
    entry.remoteAddress = Ip(c.remote);
    EXPECT_EQ(Judge(entry, c.kind).action, c.action);
  }
}

TEST_F(RequestJudgeTest, FirstEnabledRuleNamingTheProgramDecides) {
  // Only the first enabled rule that names curl decides. Disabled rule 1 is skipped and rule 2
  // names wget. Rule 3 lacks the TCP bit, so it blocks even though rule 4 would allow.
  UploadApps({{.ruleId = 1, .path = "curl", .flags = kAppRuleFlagDisabled, .access = 0},
              {.ruleId = 2, .path = "wget", .access = 0},
              {.ruleId = 3, .path = "curl", .access = kAccessUdp},
              {.ruleId = 4, .path = "curl", .access = kAccessTcp}});
  const RequestDecision decision = Judge(Endpoint(kTransportTcp), kRequestConnect);
  ASSERT_TRUE(decision.verdict);
  EXPECT_EQ(decision.verdict->ruleId, 3u) << "rule 3 hides rule 4 though it lacks TCP";
  EXPECT_EQ(decision.action, std::uint32_t{kActionBlock});
  // The block is counted once in totalBlocked.
  EXPECT_EQ(Read(filter.counters.totalBlocked), 1u);
}

// Without an image path, the rule path's last component, after a slash or backslash, is compared
// with the process name ignoring case. With an image path, the whole rule path must equal it
// ignoring case, and the process name plays no part.
TEST_F(RequestJudgeTest, ProgramNaming) {
  const struct {
    const char* why;
    const char* rulePath;
    const char* processName;
    std::optional<std::string_view> imagePath;
    bool names;
  } kCases[] = {
      {"file name part, any case", "C:\\Tools\\ftp.exe", "FTP.EXE", std::nullopt, true},
      {"slash-separated path", "/usr/bin/curl", "curl", std::nullopt, true},
      {"a path without separators", "curl", "CURL", std::nullopt, true},
      {"other name", "/usr/bin/curl", "wget", std::nullopt, false},
      {"an image path must match whole", "/usr/bin/curl", "curl", "/opt/curl", false},
      {"whole path, any case", "/USR/bin/Curl", "x", "/usr/bin/curl", true},
      {"a name cut to 26 bytes", "/bin/a-very-long-program-name-indeed",
       "a-very-long-program-name-indeed", std::nullopt, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    UploadApps({{.ruleId = 1, .path = c.rulePath, .access = 0}});
    const RequestDecision decision =
        Judge(Endpoint(kTransportTcp, c.processName), kRequestConnect, c.imagePath);
    EXPECT_EQ(decision.verdict.has_value(), c.names);
  }
}

// 150 filler rules with the seven named rules spread through them, so a match has to be found deep
// in the list and not only at its head.
TEST_F(RequestJudgeTest, TheFirstRuleNamingTheProgramIsFoundAmongMany) {
  std::vector<AppRuleFixture> rules;
  for (std::uint32_t i = 0; i < 150; ++i)
    rules.push_back({.ruleId = 1000 + i, .path = "/opt/filler/program" + std::to_string(i)});
  const std::vector<AppRuleFixture> named = {
      {.ruleId = 1, .path = "/usr/bin/Alpha"},
      {.ruleId = 2, .path = "/usr/bin/alpha"},
      {.ruleId = 3, .path = "/usr/bin/beta", .flags = kAppRuleFlagDisabled},
      {.ruleId = 4, .path = "/srv/beta"},
      {.ruleId = 5, .path = "/usr/bin/beta"},
      {.ruleId = 6, .path = "/usr/bin/\xC3\x84pfel"},
      {.ruleId = 7, .path = "C:\\Tools\\Gamma.exe"},
  };
  for (std::size_t i = 0; i < named.size(); ++i)
    rules.insert(rules.begin() + static_cast<std::ptrdiff_t>(i * 20), named[i]);
  UploadApps(rules);

  const struct {
    const char* why;
    const char* processName;
    std::optional<std::string_view> imagePath;
    std::optional<std::uint32_t> ruleId;
  } kCases[] = {
      {"path in another case", "x", "/USR/BIN/ALPHA", 1},
      {"a disabled rule is passed over", "x", "/usr/bin/beta", 5},
      {"name: the first enabled rule with that file name", "BETA", std::nullopt, 4},
      {"non-ASCII bytes as they are", "x", "/usr/bin/\xC3\x84pfel", 6},
      {"non-ASCII letters keep their case", "x", "/usr/bin/\xC3\xA4pfel", std::nullopt},
      {"a prefix names nothing", "x", "/usr/bin/alph", std::nullopt},
      {"a longer path names nothing", "x", "/usr/bin/alphabet", std::nullopt},
      {"name behind a backslash", "gamma.EXE", std::nullopt, 7},
      {"a filler in the middle", "program75", std::nullopt, 1075},
  };
  // Case folding covers ASCII bytes only: rule 6's two-byte letter must match byte for byte. By
  // file name, rule 4 at /srv/beta comes before rule 5 and wins. With the full path, rule 5 wins
  // because rule 3 is disabled.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const RequestDecision decision =
        Judge(Endpoint(kTransportTcp, c.processName), kRequestConnect, c.imagePath);
    ASSERT_EQ(decision.verdict.has_value(), c.ruleId.has_value());
    if (c.ruleId) EXPECT_EQ(decision.verdict->ruleId, *c.ruleId);
  }
}

// Program-level packet rules, consulted when no application rule names the program.
class ProgramLevelTest : public RequestJudgeTest {
 protected:
  // Uploads only packet tables through the harness; application rules stay as they were.
  void UploadPacketRules(std::vector<Rule> tcp, std::vector<Rule> udp = {},
                         std::vector<Rule> ip = {}) {
    BlockTables tables;
    tables.tcp = std::move(tcp);
    tables.udp = std::move(udp);
    tables.ip = std::move(ip);
    ASSERT_TRUE(filter.Upload(tables));
  }
  // `direction` carries the request-kind mask and kRuleFlagProgramLevel marks the rule for request
  // judging. An empty name applies to every program.
  static Rule ProgramRule(std::uint32_t protocol, std::uint32_t id, std::uint32_t action,
                          std::uint32_t kinds, std::string name = "") {
    return Rule{.protocol = protocol,
                .action = action,
                .direction = kinds,
                .flags = kRuleFlagProgramLevel,
                .ruleId = id,
                .programName = std::move(name)};
  }
};

// Covers one rule per condition: rule 1 needs remote port 22, rule 2 needs the name wget, rule 5
// covers only sends, and rule 6 is the nameless rule that asks on connect or accept. The UDP table
// holds only rule 7, for opens.
TEST_F(ProgramLevelTest, RulesApplyByKindNameAndConditions) {
  Rule port = ProgramRule(3, 1, kActionBlock, kRequestConnect);
  port.fourth = Single(Port(22));  // remote port
  Rule named = ProgramRule(3, 2, kActionBlock, kRequestConnect, "WGET");
  Rule packetOnly = ProgramRule(3, 3, kActionBlock, kRequestConnect);
  packetOnly.flags = 0;
  Rule disabled = ProgramRule(3, 4, kActionBlock, kRequestConnect);
  disabled.flags |= kRuleFlagDisabled;
  Rule sendsOnly = ProgramRule(3, 5, kActionBlock, kRequestSend);
  Rule anyone = ProgramRule(3, 6, kActionAsk, kRequestConnect | kRequestAccept);
  UploadPacketRules({port, named, packetOnly, disabled, sendsOnly, anyone},
                    {ProgramRule(4, 7, kActionBlock, kRequestOpen)});
  const struct {
    const char* why;
    const char* name;
    std::uint32_t transport;
    std::uint32_t kind;
    std::uint16_t remotePort;
    std::uint32_t ruleId;  // 0: no verdict
  } kCases[] = {
      {"condition on the remote port", "curl", kTransportTcp, kRequestConnect, 22, 1},
      {"program name, any case", "wget", kTransportTcp, kRequestConnect, 443, 2},
      {"empty name applies to every program", "curl", kTransportTcp, kRequestAccept, 443, 6},
      {"kind mask", "curl", kTransportTcp, kRequestSend, 443, 5},
      {"table by transport", "curl", kTransportUdp, kRequestOpen, 443, 7},
      {"no raw IP rules", "curl", kTransportRawIp, kRequestSend, 443, 0},
      {"no rule for receives", "curl", kTransportTcp, kRequestReceive, 443, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ConnectionEntry entry = Endpoint(c.transport, c.name);
    entry.remotePort = Port(c.remotePort);
    const RequestDecision decision = Judge(entry, c.kind);
    // 0 stands for no verdict. There is no raw IP rule here, and no kind mask includes receives.
    EXPECT_EQ(decision.verdict ? decision.verdict->ruleId : 0u, c.ruleId);
  }
}

// curl is named by application rule 50, so the packet rule is never reached. wget is named by no
// application rule and falls through to program-level rule 1.
TEST_F(ProgramLevelTest, ApplicationRulesComeFirst) {
  UploadPacketRules({ProgramRule(3, 1, kActionBlock, kRequestConnect)});
  UploadApps({{.ruleId = 50, .path = "curl", .access = kAccessTcp}});
  EXPECT_EQ(Judge(Endpoint(kTransportTcp), kRequestConnect).verdict->ruleId, 50u);
  EXPECT_EQ(Judge(Endpoint(kTransportTcp, "wget"), kRequestConnect).verdict->ruleId, 1u);
}

// Every judged request adds to its rule's hit count and to the matching total, once per call: two
// sends give rule 2 two passes.
TEST_F(ProgramLevelTest, CountsHitsAndTotals) {
  Rule pass = ProgramRule(3, 2, kActionPass, kRequestSend);
  UploadPacketRules({ProgramRule(3, 1, kActionBlock, kRequestConnect), pass});
  EXPECT_EQ(Judge(Endpoint(kTransportTcp), kRequestConnect).action, std::uint32_t{kActionBlock});
  EXPECT_EQ(Judge(Endpoint(kTransportTcp), kRequestSend).action, std::uint32_t{kActionPass});
  EXPECT_EQ(Judge(Endpoint(kTransportTcp), kRequestSend).action, std::uint32_t{kActionPass});
  EXPECT_EQ(filter.Hits(1).blocked, 1u);
  EXPECT_EQ(filter.Hits(2).passed, 2u);
  EXPECT_EQ(Read(filter.counters.totalBlocked), 1u);
  EXPECT_EQ(Read(filter.counters.totalPassed), 2u);
}

// Block-all mode still judges requests by the program-level rules, so passing rule 1 gives the
// verdict.
TEST_F(ProgramLevelTest, BlockAllJudgesRequestsLikeRules) {
  filter.mode.SetFilterMode(kFilterBlockAll);
  UploadPacketRules({ProgramRule(3, 1, kActionPass, kRequestConnect)});
  EXPECT_EQ(Judge(Endpoint(kTransportTcp), kRequestConnect).verdict->ruleId, 1u);
}

// A log-and-go-on rule writes a record and lets judging go on to the next rule. The asking rule
// then decides, and an ask counts in neither total.
TEST_F(ProgramLevelTest, LoggingRules) {
  Rule logGoOn = ProgramRule(3, 1, kActionLogAndGoOn, kRequestConnect);
  logGoOn.flags |= kRuleFlagLog | kRuleFlagAlarm;
  Rule askLogged = ProgramRule(3, 2, kActionAsk, kRequestConnect);
  askLogged.flags |= kRuleFlagLog;
  UploadPacketRules({logGoOn, askLogged});

  const ConnectionEntry entry = Endpoint(kTransportTcp);
  const RequestDecision decision = Judge(entry, kRequestConnect, std::nullopt, 1234);
  ASSERT_TRUE(decision.verdict);
  EXPECT_EQ(decision.action, std::uint32_t{kActionAsk});
  EXPECT_EQ(decision.verdict->ruleId, 2u);
  // The verdict carries the asking rule's own flags, without the first rule's alarm flag.
  EXPECT_EQ(decision.verdict->flags, kRuleFlagProgramLevel | kRuleFlagLog);
  EXPECT_EQ(Read(filter.counters.totalPassed) + Read(filter.counters.totalBlocked), 0u);

  // The record is read little-endian at fixed offsets. The program name starts at 36, and the
  // later offsets are counted from that start.
  const auto records = filter.Fetch();
  ASSERT_EQ(records.size(), 1u) << "the asking rule is not logged";
  const Bytes& r = records[0];
  EXPECT_EQ(GetLe(r, 8, 4), 3u) << "request log";
  EXPECT_EQ(GetLe(r, 16, 4), 1234u) << "data length";
  EXPECT_EQ(GetLe(r, 20, 4), 1u) << "rule id";
  EXPECT_EQ(GetLe(r, 24, 4), std::uint64_t{kRequestConnect});
  EXPECT_EQ(GetLe(r, 28, 4), std::uint64_t{kActionLogAndGoOn});
  EXPECT_EQ(GetLe(r, 32, 4), std::uint64_t{kRuleFlagProgramLevel | kRuleFlagLog | kRuleFlagAlarm});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 36)), "curl");
  EXPECT_EQ(GetLe(r, 36 + 36, 4), 4242u) << "process id";
  EXPECT_EQ(GetLe(r, 36 + 44, 4), Ip("10.0.0.2")) << "remote address";
  EXPECT_EQ(GetLe(r, 36 + 50, 2), Port(443)) << "remote port";
  EXPECT_EQ(GetLe(r, 36 + 72, 4), 99u) << "key";
}

// Starting from a valid block with one detailed rule and one pool value, each case spoils one
// field, and FromBlock must refuse the whole block. TotalSize sits at 0, the rule count at 8, the
// rules offset at 12, the pool size at 16 and the first rule's path offset at 24+4.
TEST(AppRuleSet, RefusesBlocksThatReachOutsideThemselves) {
  const std::vector<AppRuleFixture> rules = {{.ruleId = 1,
                                              .path = "/usr/bin/curl",
                                              .access = kAccessTcp | kAccessDetailed,
                                              .tcp = {.kinds = 4, .remotePort = List(1, 0)}}};
  const Bytes good = AppBlock(rules, {Port(443)});
  const std::size_t total = good.size();
  const std::size_t poolSize = GetLe(good, 16, 4);
  const struct {
    const char* why;
    std::function<void(Bytes&)> spoil;
  } kCases[] = {
      {"shorter than a header", [](Bytes& b) { b.resize(23); }},
      {"TotalSize below 24", [](Bytes& b) { PutLe(b, 0, 23, 4); }},
      {"TotalSize larger than given", [&](Bytes& b) { PutLe(b, 0, total + 1, 4); }},
      {"rules past the block", [](Bytes& b) { PutLe(b, 8, 2, 4); }},
      {"huge rule count", [](Bytes& b) { PutLe(b, 8, 0xFFFFFFFF, 4); }},
      {"rules offset past the block", [&](Bytes& b) { PutLe(b, 12, total, 4); }},
      {"pool past the block", [&](Bytes& b) { PutLe(b, 16, poolSize + 1, 4); }},
      {"path offset outside the pool", [&](Bytes& b) { PutLe(b, 24 + 4, poolSize, 4); }},
      {"path without its NUL", [&](Bytes& b) { b[total - 1] = std::byte{'x'}; }},
      {"list past the pool (18 bytes hold 4 values)",
       [](Bytes& b) { PutLe(b, 24 + 77 + 5, 4, 4); }},
  };
  // The untouched block parses and gives back the rule's path, so each refusal below comes from
  // its one spoiled field.
  ASSERT_TRUE(AppRuleSet::FromBlock(good));
  EXPECT_EQ(AppRuleSet::FromBlock(good)->PathOf(0), "/usr/bin/curl");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    Bytes bad = good;
    c.spoil(bad);
    EXPECT_FALSE(AppRuleSet::FromBlock(bad));
  }
}

// A refused upload leaves the published set in place, the same pointer Acquire gave before. An
// empty block is valid and gives an empty set.
TEST(AppRuleStore, BadUploadKeepsTheCurrentSet) {
  AppRuleStore store;
  ASSERT_TRUE(store.ReplaceAppRules(AppBlock({{.ruleId = 1, .path = "curl"}})));
  const auto before = store.Acquire();
  Bytes bad = AppBlock({{.ruleId = 2, .path = "wget"}});
  // Points rule 2's path offset at 999, outside its pool.
  PutLe(bad, 24 + 4, 999, 4);
  EXPECT_FALSE(store.ReplaceAppRules(bad));
  EXPECT_EQ(store.Acquire(), before);
  EXPECT_TRUE(store.ReplaceAppRules(AppBlock({})));
  EXPECT_TRUE(store.Acquire()->Rules().empty());
}

}  // namespace
}  // namespace pylo::testing
