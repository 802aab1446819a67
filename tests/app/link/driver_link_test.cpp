/*
 * Tests DriverLink against a ControlTestServer that sends each request into a pylo::DriverCore,
 * which runs on a stepping clock and a fake transport. The tests check the bytes each operation
 * sends, how replies land in the caller's buffers, which filter mode calls are skipped as repeats,
 * and that every operation fails without touching the caller's buffers when the link is closed,
 * the daemon is gone or no connect was made. ScriptedChannel and the ByCode responders supply
 * failed or badly sized replies that the core itself does not produce.
 */
#include "app/link/driver_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>

#include "tests/driver/logic/filter_harness.h"
#include "tests/support/control_test_server.h"

namespace kest::testing {
namespace {

using pylo::testing::AppBlock;
using pylo::testing::BlockTables;
using pylo::testing::DesktopBlock;
using pylo::testing::Frame;
using pylo::testing::Ip;
using pylo::testing::Port;
using pylo::testing::PutLe;

// Fill values for caller buffers and tables; finding them unchanged shows that nothing was
// written.
constexpr std::byte kUntouched{0xEE};
constexpr std::uint32_t kSentinelKey = 0xEEEEEEEE;

// Built field by field: GCC 12 takes designated initializers that skip members for mistakes.
Bytes CurlRules() {
  pylo::testing::AppRuleFixture rule;
  rule.ruleId = 9;
  rule.path = "/usr/bin/curl";
  return AppBlock({rule});
}

// One UDP rule blocking destination port 53, used to show that an uploaded packet block decides
// traffic.
Bytes BlockDnsRules() {
  pylo::testing::Rule rule;
  rule.protocol = 4;  // UDP table
  rule.action = pylo::kActionBlock;
  rule.ruleId = 1;
  rule.second = pylo::testing::Single(Port(53));  // destination port
  BlockTables tables;
  tables.udp = {rule};
  return DesktopBlock(tables);
}

Bytes Hex(std::initializer_list<int> values) {
  Bytes bytes;
  for (int value : values) bytes.push_back(std::byte(value));
  return bytes;
}

Bytes Concat(Bytes front, const Bytes& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// Reads a little-endian value at a byte offset: an 8-byte value when width is 8, a 4-byte value
// otherwise.
std::uint64_t LeAt(pylo::ByteSpan bytes, std::size_t offset, std::size_t width) {
  return width == 8 ? *pylo::LoadLe<std::uint64_t>(bytes, offset)
                    : *pylo::LoadLe<std::uint32_t>(bytes, offset);
}

// The entries are named sshd. In the listing test, a TCP entry with isAddress 1 is a listener and
// is left out.
pylo::ConnectionEntry Entry(std::uint32_t key, std::uint32_t transport, std::uint32_t isAddress) {
  pylo::ConnectionEntry entry{};
  pylo::SetProcessName(entry, "sshd");
  entry.key = key;
  entry.transport = transport;
  entry.isAddress = isAddress;
  return entry;
}

bool Untouched(pylo::ByteSpan bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == kUntouched; });
}

// Every entry carries kSentinelKey, so any entry the link fills in stands out.
std::vector<pylo::ConnectionEntry> SentinelTable(std::size_t size) {
  pylo::ConnectionEntry sentinel{};
  sentinel.key = kSentinelKey;
  return std::vector<pylo::ConnectionEntry>(size, sentinel);
}

struct ResumeLog {
  std::vector<bool> resumed;  // true: allowed
};

class RecordingRequest final : public pylo::ParkedRequest {
 public:
  explicit RecordingRequest(ResumeLog& log) : log_(log) {}
  // Records each resume in order, true for allow, so tests can see when a parked request was let
  // go and how.
  void Resume(bool allow) override { log_.resumed.push_back(allow); }

 private:
  ResumeLog& log_;
};

// Runs every operation and names those that did not fail cleanly: a result of false, empty or
// 0, and the caller's buffers as it prepared them. The mode comes last, so that a link that
// has not noticed yet that its daemon went away finds out first.
std::vector<std::string> OperationsNotFailingCleanly(DriverLink& link) {
  std::vector<std::string> wrong;
  std::array<std::byte, 64> traffic;
  traffic.fill(kUntouched);
  // Fails unless the call returns false and all 64 bytes keep their fill.
  if (link.GetTrafficCounters(traffic) || !Untouched(traffic))
    wrong.push_back("GetTrafficCounters");
  const ConnectionQuery counts = link.QueryConnections();
  if (counts.countsReceived || counts.counts.listed != 0 || counts.records != 0)
    wrong.push_back("QueryConnections without a table");
  auto table = SentinelTable(4);
  const ConnectionQuery listing = link.QueryConnections(table);
  // With a table, there must be no counts, no records, and the first entry must keep its sentinel
  // key.
  if (listing.countsReceived || listing.records != 0 || table[0].key != kSentinelKey)
    wrong.push_back("QueryConnections with a table");
  Bytes events(DriverLink::kEventBufferSize, kUntouched);
  if (link.FetchEvents(events) || !Untouched(events)) wrong.push_back("FetchEvents");
  if (link.AnswerQuery(pylo::FilterEvent{})) wrong.push_back("AnswerQuery");
  if (link.AbortConnection(1)) wrong.push_back("AbortConnection");
  if (!link.QueryProcessPath(1).empty()) wrong.push_back("QueryProcessPath");
  const Bytes block = DesktopBlock({});
  if (link.UploadAppRules(AppBlock({}))) wrong.push_back("UploadAppRules");
  if (link.UploadPacketRules(block)) wrong.push_back("UploadPacketRules");
  if (link.SetFilterMode(1)) wrong.push_back("SetFilterMode");
  return wrong;
}

class DriverLinkTest : public ::testing::Test {
 protected:
  // Every test here starts with an open link to the in-process server.
  void SetUp() override { ASSERT_TRUE(link.Connect(server.SocketPath())); }

  ReceivedRequest LastRequest() const {
    const auto requests = server.Requests();
    return requests.empty() ? ReceivedRequest{} : requests.back();
  }

  // Queues a question for a connect that waits on a RecordingRequest until an answer comes.
  void QueueQuestion(std::uint32_t ruleId) {
    auto question = core.events.NewEvent();
    question->record.kind = pylo::kEventQuestion;
    question->record.ruleProtocolOrId = ruleId;
    question->record.actionOrRequestKind = 4;  // connect
    question->record.directionOrVerdict = pylo::kActionAsk;
    question->parked = std::make_unique<RecordingRequest>(log);
    ASSERT_TRUE(core.events.QueueEvent(question));
  }

  void QueuePacketLogs(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      auto record = core.events.NewEvent();
      record->record.kind = pylo::kEventPacketLog;
      // Each record's length is its number, so tests can check order and see which records came
      // back.
      record->record.length = i;  // tells the records apart
      ASSERT_TRUE(core.events.QueueEvent(record));
    }
  }

  ResumeLog log;  // outlives the core, which lets parked requests go when it stops
  pylo::SteppingClock clock;
  FakeTransport transport;
  // core is built from clock and transport, and server dispatches into core, so these members must
  // stay declared in this order.
  pylo::DriverCore core{clock, transport};
  ControlTestServer server{DispatchTo(core)};
  DriverLink link;
};

// Each request is the code, then the output length, then the input, all little-endian: for example
// 0x12223C goes out as 3C 22 12 00, and an output length of 8192 as 00 20 00 00.
TEST_F(DriverLinkTest, EachOperationSendsItsCodeAndBuffers) {
  const Bytes apps = CurlRules();
  const Bytes packets = DesktopBlock({});
  std::array<std::byte, 64> traffic{};
  Bytes events(DriverLink::kEventBufferSize);
  const struct {
    const char* why;
    std::function<void()> call;
    Bytes request;
  } kCases[] = {
      {"SetFilterMode(2)", [&] { link.SetFilterMode(2); },
       Hex({0x3C, 0x22, 0x12, 0, /* output */ 0, 0, 0, 0, /* mode */ 2, 0, 0, 0})},
      {"GetTrafficCounters", [&] { link.GetTrafficCounters(traffic); },
       Hex({0x24, 0x22, 0x12, 0, /* output 64 */ 0x40, 0, 0, 0})},
      {"QueryConnections, counts only", [&] { link.QueryConnections(); },
       Hex({0x2C, 0x22, 0x12, 0, /* output 12 */ 0x0C, 0, 0, 0})},
      {"FetchEvents", [&] { link.FetchEvents(events); },
       Hex({0x4C, 0x22, 0x12, 0, /* output 8192 */ 0x00, 0x20, 0, 0})},
      {"AnswerAllQueries", [&] { link.AnswerAllQueries(); },
       Hex({0x54, 0x22, 0x12, 0, /* output */ 0, 0, 0, 0})},
      {"AbortConnection", [&] { link.AbortConnection(0x0A0B0C0D); },
       Hex({0x58, 0x22, 0x12, 0, /* output */ 0, 0, 0, 0, /* key */ 0x0D, 0x0C, 0x0B, 0x0A})},
      {"QueryProcessPath", [&] { link.QueryProcessPath(0x11); },
       Hex({0x34, 0x22, 0x12, 0, /* output 200 */ 0xC8, 0, 0, 0, /* key */ 0x11, 0, 0, 0})},
      {"UploadAppRules", [&] { link.UploadAppRules(apps); },
       Concat(Hex({0x48, 0x22, 0x12, 0, /* output */ 0, 0, 0, 0}), apps)},
      {"UploadPacketRules", [&] { link.UploadPacketRules(packets); },
       Concat(Hex({0x40, 0x22, 0x12, 0, /* output */ 0, 0, 0, 0}), packets)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const std::size_t before = server.Requests().size();
    c.call();
    // Each operation sends exactly one request.
    ASSERT_EQ(server.Requests().size(), before + 1);
    EXPECT_EQ(LastRequest().raw, c.request);
  }
}

TEST_F(DriverLinkTest, FullListingAsksForWhatTheTableHolds) {
  std::array<pylo::ConnectionEntry, 3> table{};
  const ConnectionQuery query = link.QueryAllConnections(table);
  EXPECT_TRUE(query.countsReceived);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].code, pylo::kIoctlGetCounts);
  EXPECT_EQ(requests[1].code, pylo::kIoctlListAll);
  // 3·172 + 8 = 524: room for three 172-byte entries after an 8-byte header, not the 12 bytes of
  // the counts request.
  EXPECT_EQ(requests[1].outputLength, 3u * 172 + 8);  // the table's room, not the counts
}

TEST_F(DriverLinkTest, AnswerSendsTheWholeRecord) {
  pylo::FilterEvent record{};
  record.timeStamp = 0x0102030405060708;
  record.kind = pylo::kEventQuestion;
  record.answer = pylo::kAnswerDenyOnce;
  record.ruleProtocolOrId = 7;
  record.details[0] = 0xAB;
  record.details[171] = 0xCD;
  // A nonzero value here shows that the zeros in bytes 208–219 come from the link leaving the
  // daemon's fields out, not from an empty record.
  record.resumeRoutine = 0x55555555;
  ASSERT_TRUE(link.AnswerQuery(record));

  Bytes expected = Hex({0x50, 0x22, 0x12, 0, /* output */ 0, 0, 0, 0});
  expected.resize(8 + 220);
  // The answer record follows the 8-byte request header and is 220 bytes long; its details span
  // offsets 36 to 207.
  PutLe(expected, 8 + 0, 0x0102030405060708, 8);  // time stamp: the question's identity
  PutLe(expected, 8 + 8, 2, 4);                   // kind: question
  PutLe(expected, 8 + 12, 1, 4);                  // answer: deny once
  PutLe(expected, 8 + 20, 7, 4);                  // deciding rule
  expected[8 + 36] = std::byte{0xAB};             // first byte of the endpoint copy
  expected[8 + 207] = std::byte{0xCD};            // its last byte
  // 208-219, the daemon's own fields, go out as zeros.
  EXPECT_EQ(LastRequest().raw, expected);
}

TEST_F(DriverLinkTest, AnswerResumesTheParkedRequest) {
  QueueQuestion(5);
  Bytes buffer(DriverLink::kEventBufferSize);
  // The question comes back as one 220-byte record, which DecodeFilterEvent reads from the start
  // of the buffer.
  ASSERT_EQ(link.FetchEvents(buffer), 1u);
  auto question = pylo::DecodeFilterEvent(buffer);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->kind, std::uint32_t{pylo::kEventQuestion});
  EXPECT_EQ(question->ruleProtocolOrId, 5u);
  EXPECT_TRUE(log.resumed.empty()) << "parked until answered";

  question->answer = pylo::kAnswerAllowOnce;
  // The answer is matched to the parked request by the question's fields, so the request resumes
  // with allow, leaves the pending set, and counts as passed.
  EXPECT_TRUE(link.AnswerQuery(*question));
  EXPECT_EQ(log.resumed, std::vector<bool>{true});
  EXPECT_EQ(core.events.PendingCount(), 0u);
  EXPECT_EQ(pylo::Read(core.counters.totalPassed), 1u);
}

TEST_F(DriverLinkTest, FetchEventsTakesAtMost37PerCall) {
  QueuePacketLogs(40);
  Bytes buffer(DriverLink::kEventBufferSize, kUntouched);
  // 37 records of 220 bytes fill 8140 bytes. Within each record, the kind is at offset 8 and the
  // length at 16.
  ASSERT_EQ(link.FetchEvents(buffer), 37u);
  EXPECT_EQ(LeAt(buffer, 8, 4), std::uint64_t{pylo::kEventPacketLog}) << "first record's kind";
  EXPECT_EQ(LeAt(buffer, 16, 4), 0u) << "first record's length";
  EXPECT_EQ(LeAt(buffer, 36 * 220 + 16, 4), 36u) << "37th record's length";
  for (std::size_t i = 37 * 220; i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], kUntouched) << "nothing written past the records, at " << i;

  // The three records left over stay queued and come next, starting with record 37.
  ASSERT_EQ(link.FetchEvents(buffer), 3u);
  EXPECT_EQ(LeAt(buffer, 16, 4), 37u) << "the rest come next time, in order";
  // An empty queue is a success with zero records, unlike the std::nullopt returned for a failed
  // call.
  EXPECT_EQ(link.FetchEvents(buffer), 0u) << "an empty queue: success and no records";
}

TEST_F(DriverLinkTest, ShortEventBufferAsksForWhatFits) {
  QueuePacketLogs(5);
  Bytes buffer(2 * 220 + 10, kUntouched);
  ASSERT_EQ(link.FetchEvents(buffer), 2u);
  // A 450-byte buffer holds two whole records; the request asks for 4 more bytes for the byte
  // count, giving 454.
  EXPECT_EQ(LastRequest().outputLength, 4 + 2 * 220 + 10);
  EXPECT_EQ(buffer.back(), kUntouched);
  EXPECT_EQ(core.events.QueuedCount(), 3u) << "the daemon keeps what did not fit";
}

TEST_F(DriverLinkTest, FilterModeReachesTheDaemon) {
  ASSERT_TRUE(link.SetFilterMode(pylo::kFilterBlockAll));
  EXPECT_TRUE(core.mode.BlockAll());
  EXPECT_EQ(pylo::DispatchControl(core, pylo::kIoctlGetMode, {}, 4), Hex({1, 0, 0, 0}))
      << "block all reads back as 1";
  ASSERT_TRUE(link.SetFilterMode(pylo::kFilterOff));
  EXPECT_FALSE(core.mode.BlockAll());
  EXPECT_EQ(core.mode.FilterMode(), std::uint32_t{pylo::kFilterOff});
}

TEST_F(DriverLinkTest, ARepeatedModeIsNotSentAgain) {
  const struct {
    const char* why;
    std::vector<std::uint32_t> modes;
    std::size_t sent;
  } kCases[] = {
      {"the same mode twice", {1, 1}, 1},
      {"a change in between", {1, 0, 1}, 3},
      {"the first request always goes, even for 0", {0}, 1},
      {"block all, three times", {2, 2, 2}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // Closing and reconnecting makes the link forget the last mode, so each case starts without a
    // cached mode.
    link.CloseDriver();
    ASSERT_TRUE(link.Connect(server.SocketPath()));
    const std::size_t before = server.CountOf(pylo::kIoctlSetMode);
    for (const std::uint32_t mode : c.modes) EXPECT_TRUE(link.SetFilterMode(mode));
    EXPECT_EQ(server.CountOf(pylo::kIoctlSetMode) - before, c.sent);
  }
}

TEST_F(DriverLinkTest, ANewConnectionSendsTheModeAgain) {
  ASSERT_TRUE(link.SetFilterMode(1));
  link.CloseDriver();
  ASSERT_TRUE(link.Connect(server.SocketPath()));
  // A restarted daemon starts at mode 0: the mode it had before says nothing now.
  core.mode.SetFilterMode(pylo::kFilterOff);
  ASSERT_TRUE(link.SetFilterMode(1));
  EXPECT_EQ(server.CountOf(pylo::kIoctlSetMode), 2u);
  EXPECT_EQ(core.mode.FilterMode(), std::uint32_t{pylo::kFilterRules});
}

TEST_F(DriverLinkTest, UploadedRulesTakeEffect) {
  ASSERT_TRUE(link.UploadPacketRules(BlockDnsRules()));
  ASSERT_TRUE(link.SetFilterMode(pylo::kFilterRules));
  // A UDP frame to port 53; InspectFrame returning false means the uploaded rule blocked it.
  const Bytes dns = Frame({.protocol = 17, .destinationPort = 53});  // 42 bytes
  EXPECT_FALSE(core.inspector.InspectFrame(dns, 42, pylo::PacketDirection::kReceived));

  std::array<std::byte, 64> traffic{};
  ASSERT_TRUE(link.GetTrafficCounters(traffic));
  // In the 64-byte counters, bytes received are an 8-byte value at offset 8, and the total blocked
  // is a 4-byte value at 48.
  EXPECT_EQ(LeAt(traffic, 8, 8), 42u) << "bytes received";
  EXPECT_EQ(LeAt(traffic, 48, 4), 1u) << "total blocked: the uploaded rule decided";

  const Bytes apps = CurlRules();
  // One byte short: the call itself succeeds, but the core holds no app rules afterwards.
  EXPECT_TRUE(link.UploadAppRules(Bytes(apps.begin(), apps.end() - 1)))
      << "the call succeeds; the daemon ignores a block cut short";
  EXPECT_FALSE(core.appRules.Acquire());
  ASSERT_TRUE(link.UploadAppRules(apps));
  const auto rules = core.appRules.Acquire();
  ASSERT_TRUE(rules);
  ASSERT_EQ(rules->Rules().size(), 1u);
  EXPECT_EQ(+rules->Rules()[0].ruleId, 9u);
}

TEST_F(DriverLinkTest, ListingsOfTheDaemonsEndpoints) {
  core.endpoints.AddEntry(Entry(11, pylo::kTransportTcp, 0));
  core.endpoints.AddEntry(Entry(12, pylo::kTransportUdp, 1));
  // TCP with isAddress 1 is a listener, so three of the four entries are listed: two TCP and one
  // UDP.
  core.endpoints.AddEntry(Entry(13, pylo::kTransportTcp, 1));  // a listener: not listed
  core.endpoints.AddEntry(Entry(14, pylo::kTransportTcp, 0));
  {
    std::lock_guard lock(transport.mutex);
    // The transport's address and state for key 11 should show up in the listing, refreshed by the
    // daemon at listing time.
    transport.addresses[11] = {Ip("10.0.0.2"), Port(40000)};
    transport.states[11] = 4;
  }

  const ConnectionQuery counts = link.QueryConnections();
  ASSERT_TRUE(counts.countsReceived);
  EXPECT_EQ(counts.counts.listed, 3u);
  EXPECT_EQ(counts.counts.tcp, 2u);
  EXPECT_EQ(counts.counts.udp, 1u);
  EXPECT_EQ(counts.records, 0u);

  auto table = SentinelTable(10);
  const ConnectionQuery listing = link.QueryConnections(table);
  EXPECT_TRUE(listing.countsReceived);
  ASSERT_EQ(listing.records, 3u);
  // The request is sized from the reported count of three, not from the ten entries the table
  // could hold.
  EXPECT_EQ(LastRequest().outputLength, 3 * 172 + 8u) << "sized from the count";
  EXPECT_EQ(+table[0].key, 14u) << "newest first, from the table's start";
  EXPECT_EQ(+table[1].key, 12u);
  EXPECT_EQ(+table[2].key, 11u);
  EXPECT_EQ(+table[2].localAddress, Ip("10.0.0.2")) << "refreshed by the daemon";
  EXPECT_EQ(+table[2].localPort, Port(40000));
  EXPECT_EQ(+table[2].state, 4u);
  EXPECT_EQ(pylo::ProcessNameOf(table[2]), "sshd");
  EXPECT_EQ(+table[3].key, kSentinelKey) << "the rest of the table is left alone";
}

TEST_F(DriverLinkTest, ListingAsksOnlyForWhatTheTableHolds) {
  for (std::uint32_t key = 1; key <= 5; ++key)
    core.endpoints.AddEntry(Entry(key, pylo::kTransportTcp, 0));
  auto table = SentinelTable(2);
  const ConnectionQuery listing = link.QueryConnections(table);
  EXPECT_EQ(listing.counts.listed, 5u);
  ASSERT_EQ(listing.records, 2u);
  // Five are listed, but the table holds two, so only 2·172 + 8 = 352 bytes are asked for, and the
  // two newest entries fill it.
  EXPECT_EQ(LastRequest().outputLength, 2 * 172 + 8u);
  EXPECT_EQ(+table[0].key, 5u);
  EXPECT_EQ(+table[1].key, 4u);
}

TEST_F(DriverLinkTest, EmptyDaemonTableListsNothing) {
  auto table = SentinelTable(3);
  const ConnectionQuery listing = link.QueryConnections(table);
  EXPECT_TRUE(listing.countsReceived);
  EXPECT_EQ(listing.records, 0u);
  // With nothing listed, only the 8-byte header is asked for, and the table is left alone.
  EXPECT_EQ(LastRequest().outputLength, 8u);
  EXPECT_EQ(+table[0].key, kSentinelKey);
}

TEST_F(DriverLinkTest, ImagePaths) {
  // The path request allows 200 bytes including the terminating NUL, so 199 characters fit and 200
  // do not.
  const std::string fits = "/" + std::string(198, 'a');     // 199 bytes and its NUL: 200
  const std::string tooLong = "/" + std::string(199, 'b');  // would need 201
  core.endpoints.AddEntry(Entry(21, pylo::kTransportTcp, 0), "/usr/bin/curl");
  core.endpoints.AddEntry(Entry(22, pylo::kTransportTcp, 0), fits);
  core.endpoints.AddEntry(Entry(23, pylo::kTransportTcp, 0), tooLong);
  core.endpoints.AddEntry(Entry(24, pylo::kTransportTcp, 0));
  const struct {
    const char* why;
    std::uint32_t key;
    std::string path;
  } kCases[] = {
      {"a path", 21, "/usr/bin/curl"},    {"exactly the 200 bytes asked for", 22, fits},
      {"too long for 200 bytes", 23, ""}, {"an entry without a path", 24, ""},
      {"an unknown key", 99, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(link.QueryProcessPath(c.key), c.path);
  }
}

TEST_F(DriverLinkTest, AbortReachesTheConnection) {
  core.endpoints.AddEntry(Entry(31, pylo::kTransportTcp, 0));
  core.endpoints.AddEntry(Entry(32, pylo::kTransportTcp, 1));
  {
    std::lock_guard lock(transport.mutex);
    transport.states[31] = 4;
    // Key 32 is a TCP listener; the daemon accepts the request for it but aborts only key 31.
    transport.states[32] = 10;
  }
  EXPECT_TRUE(link.AbortConnection(31));
  EXPECT_TRUE(link.AbortConnection(32)) << "the call succeeds; the daemon leaves a listener be";
  std::lock_guard lock(transport.mutex);
  EXPECT_EQ(transport.aborted, std::set<std::uint32_t>{31});
}

TEST_F(DriverLinkTest, EveryOperationFailsCleanlyOnceClosed) {
  ASSERT_TRUE(link.SetFilterMode(1));  // remembered, yet no reason to answer true when closed
  link.CloseDriver();
  EXPECT_FALSE(link.IsOpen());
  // Counted after the mode call, so any request sent while closed would show up.
  const std::size_t before = server.Requests().size();
  EXPECT_EQ(OperationsNotFailingCleanly(link), std::vector<std::string>{});
  EXPECT_EQ(server.Requests().size(), before) << "nothing is sent";
}

TEST_F(DriverLinkTest, EveryOperationFailsCleanlyOnceTheDaemonIsGone) {
  ASSERT_TRUE(link.SetFilterMode(1));
  // The link does not know yet that the daemon is gone; the first failing call has to find out and
  // close it.
  server.Stop();
  EXPECT_EQ(OperationsNotFailingCleanly(link), std::vector<std::string>{});
  EXPECT_FALSE(link.IsOpen());
}

TEST(DriverLinkNeverOpened, EveryOperationFailsCleanly) {
  DriverLink link;
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(OperationsNotFailingCleanly(link), std::vector<std::string>{});
}

// A channel with replies given in advance, for failures a real daemon does not make.
class ScriptedChannel final : public ControlChannel {
 public:
  // Connect always succeeds without any socket; a failed Call does not close this channel, unlike
  // UnixControlChannel.
  bool Connect(const std::string&) override { return open_ = true; }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  std::optional<std::vector<std::byte>> Call(std::uint32_t code, pylo::ByteSpan,
                                             std::uint32_t) override {
    codes.push_back(code);
    // Once the scripted replies run out, every call gets an empty reply, which an operation with
    // no output takes as success.
    if (replies.empty()) return Bytes{};
    auto reply = replies.front();
    replies.pop_front();
    return reply;
  }

  std::deque<std::optional<Bytes>> replies;
  std::vector<std::uint32_t> codes;

 private:
  bool open_ = false;
};

TEST(DriverLinkModeCache, AFailedCallIsNotRemembered) {
  auto owned = std::make_unique<ScriptedChannel>();
  ScriptedChannel& channel = *owned;
  DriverLink link(std::move(owned));
  ASSERT_TRUE(link.Connect("anywhere"));
  channel.replies = {std::nullopt};  // the first call fails, the channel stays open

  // The first send fails, so the mode is not cached; the second is sent and succeeds, and only the
  // third is skipped as a repeat, giving two calls.
  EXPECT_FALSE(link.SetFilterMode(1));
  EXPECT_TRUE(link.SetFilterMode(1)) << "sent again: the daemon may never have had it";
  EXPECT_TRUE(link.SetFilterMode(1));
  EXPECT_EQ(channel.codes.size(), 2u);
}

// A daemon whose answers are well framed but whose contents disagree with themselves.
Responder ByCode(std::map<std::uint32_t, Bytes> outputs) {
  // Each code gets its fixed output framed as a reply; any other code gets an empty one.
  return [outputs](const ReceivedRequest& request) {
    const auto it = outputs.find(request.code);
    return std::optional(FrameReply(it == outputs.end() ? Bytes{} : it->second));
  };
}

// A 4-byte byte count followed by bodySize zero bytes, so the count and the size can disagree on
// purpose.
Bytes Counted(std::uint32_t byteCount, std::size_t bodySize) {
  Bytes output;
  PutLe(output, 0, byteCount, 4);
  output.resize(4 + bodySize);
  return output;
}

TEST(DriverLinkReplies, ListingsWhoseSizesDisagreeAreRefusedWhole) {
  Bytes twoListed;
  // The counts claim two listed entries, so the link asks for two records.
  PutLe(twoListed, 0, 2, 4);  // listed
  PutLe(twoListed, 4, 2, 4);  // TCP
  PutLe(twoListed, 8, 0, 4);  // UDP
  const struct {
    const char* why;
    Bytes listing;
  } kCases[] = {
      {"byte count above what came", Counted(2 * 172, 172)},
      {"byte count below what came", Counted(172, 2 * 172)},
      {"not whole records", Counted(100, 100)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ControlTestServer server(
        ByCode({{pylo::kIoctlGetCounts, twoListed}, {pylo::kIoctlListConnections, c.listing}}));
    DriverLink link;
    ASSERT_TRUE(link.Connect(server.SocketPath()));
    auto table = SentinelTable(4);
    const ConnectionQuery listing = link.QueryConnections(table);
    // The counts arrived, but a listing whose count and body disagree, or that is not whole
    // 172-byte records, yields no records and leaves the table untouched.
    EXPECT_TRUE(listing.countsReceived);
    EXPECT_EQ(listing.records, 0u);
    EXPECT_EQ(+table[0].key, kSentinelKey);
  }
}

TEST(DriverLinkReplies, EventsWhoseSizesDisagreeAreRefused) {
  const struct {
    const char* why;
    Bytes events;
  } kCases[] = {
      {"byte count above what came", Counted(2 * 220, 220)},
      {"byte count below what came", Counted(220, 2 * 220)},
      {"not whole records", Counted(100, 100)},
      {"no room for the byte count", Hex({0, 0})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ControlTestServer server(ByCode({{pylo::kIoctlGetEvents, c.events}}));
    DriverLink link;
    ASSERT_TRUE(link.Connect(server.SocketPath()));
    Bytes buffer(DriverLink::kEventBufferSize, kUntouched);
    // A bad event reply gives std::nullopt, not zero records, and the buffer keeps its fill.
    EXPECT_EQ(link.FetchEvents(buffer), std::nullopt);
    EXPECT_TRUE(Untouched(buffer));
  }
}

TEST(DriverLinkReplies, ShortOrUnterminatedAnswers) {
  // Each reply is well framed, but its contents are too short, or the path lacks a terminating
  // NUL.
  ControlTestServer server(ByCode({
      {pylo::kIoctlGetCounts, Bytes(8)},                      // 8 of the 12 bytes
      {pylo::kIoctlGetTraffic, Bytes(60)},                    // 60 of the 64 bytes
      {pylo::kIoctlGetImagePath, Hex({'/', 'b', 'i', 'n'})},  // no NUL
  }));
  DriverLink link;
  ASSERT_TRUE(link.Connect(server.SocketPath()));
  EXPECT_FALSE(link.QueryConnections().countsReceived);
  std::array<std::byte, 64> traffic;
  traffic.fill(kUntouched);
  EXPECT_FALSE(link.GetTrafficCounters(traffic));
  EXPECT_TRUE(Untouched(traffic));
  EXPECT_EQ(link.QueryProcessPath(1), "");
  // These replies fail only their own operation; the framing held, so the link stays open.
  EXPECT_TRUE(link.IsOpen()) << "well framed, so the link stays in step";
}

}  // namespace
}  // namespace kest::testing
