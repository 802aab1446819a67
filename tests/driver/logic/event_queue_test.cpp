/*
 * Exercises the event queue that carries log records and questions from the filter to the desktop
 * program and keeps each asked-about request parked until an answer arrives. Records are made with
 * NewEvent, handed over with QueueEvent and copied out 220 bytes apiece by FetchEvents. After the
 * fetch, questions stay pending until AnswerQuery, AnswerAllQueries, ReleaseParked or the
 * harness's destruction resumes them. Each parked request is a RecordingRequest that appends its
 * allow-or-deny outcome to a ResumeLog, so the tests read results from that log and from the pass
 * and block counters.
 */
#include "driver/logic/event_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/driver/logic/filter_harness.h"

namespace pylo::testing {
namespace {

// Records how its request was let go.
struct ResumeLog {
  std::vector<bool> resumed;  // true: allowed
};

// Stands in for a parked request; it holds only a reference, so the ResumeLog it writes to must
// outlive it, including past any resume the harness does on destruction.
class RecordingRequest final : public ParkedRequest {
 public:
  explicit RecordingRequest(ResumeLog& log) : log_(log) {}
  void Resume(bool allow) override { log_.resumed.push_back(allow); }

 private:
  ResumeLog& log_;
};

class EventQueueTest : public ::testing::Test {
 protected:
  // Queues a question as the request judge would, with a recognisable endpoint copy.
  std::int64_t Ask(std::uint32_t ruleId, std::uint32_t flags = 0) {
    auto question = filter.events.NewEvent();
    question->record.kind = kEventQuestion;
    question->record.ruleProtocolOrId = ruleId;
    question->record.actionOrRequestKind = 4;  // connect
    question->record.directionOrVerdict = kActionAsk;
    question->record.ruleFlags = flags;
    // Marks the first and last detail bytes so a logged answer can be checked for its copy of them
    // at record offsets 36 and 207.
    question->record.details[0] = 0xAB;
    question->record.details[171] = 0xCD;
    question->parked = std::make_unique<RecordingRequest>(log);
    // Read before queueing, because an accepted record is taken from the caller and the stamp is
    // the only handle left for answering it.
    const std::int64_t stamp = question->record.timeStamp;
    EXPECT_TRUE(filter.events.QueueEvent(question));
    return stamp;
  }
  // Only the stamp links the answer to a question, so a stamp with no pending question resumes
  // nothing.
  void Answer(std::int64_t stamp, std::uint32_t answer) {
    FilterEvent record{};
    record.timeStamp = stamp;
    record.answer = answer;
    record.kind = 77;  // nothing but the time stamp and the answer is read
    filter.events.AnswerQuery(record);
  }
  // A plain log record is never parked; it only takes a queue slot until fetched.
  void QueueLog() {
    auto log = filter.events.NewEvent();
    log->record.kind = kEventPacketLog;
    ASSERT_TRUE(filter.events.QueueEvent(log));
  }

  ResumeLog log;
  ResumeLog otherLog;
  FilterHarness filter;  // after the logs: stopping it resumes what is still parked
};

// Three records are queued and fetched into buffers of several sizes. Under 4 bytes, nothing is
// written and 0 comes back. Otherwise the first four bytes hold the byte length of the whole
// 220-byte records that fit. For example, 443 bytes holds the header and one record (224 returned,
// 220 written), while 444 holds two (444, 440).
TEST_F(EventQueueTest, FetchBufferSizes) {
  const struct {
    std::size_t size;
    std::size_t returned;
    std::uint32_t count;
  } kCases[] = {{3, 0, 0},       {4, 4, 0},       {223, 4, 0},
                {224, 224, 220}, {443, 224, 220}, {444, 444, 440}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    FilterHarness fresh;
    for (int i = 0; i < 3; ++i) {
      auto record = fresh.events.NewEvent();
      ASSERT_TRUE(fresh.events.QueueEvent(record));
    }
    Bytes out(c.size, std::byte{0xEE});
    EXPECT_EQ(fresh.events.FetchEvents(out), c.returned);
    if (c.size >= 4) EXPECT_EQ(GetLe(out, 0, 4), c.count);
    if (c.size < 4) EXPECT_EQ(out[0], std::byte{0xEE}) << "nothing written";
    // Each fetched record leaves the queue: 220 written bytes remove one of the three, 440 remove
    // two.
    EXPECT_EQ(fresh.events.QueuedCount(), 3 - c.count / 220);
  }
}

TEST_F(EventQueueTest, EmptyQueueFetchesACountOfZero) {
  Bytes out(8192, std::byte{0xEE});
  EXPECT_EQ(filter.events.FetchEvents(out), 4u);
  EXPECT_EQ(GetLe(out, 0, 4), 0u);
}

TEST_F(EventQueueTest, FetchAtMost37RecordsInOrder) {
  for (int i = 0; i < 40; ++i) QueueLog();
  // The harness's 8192-byte buffer holds the header and 37 records (4 + 37 × 220 = 8144); a 38th
  // would need 8364, so the last three wait for the next fetch.
  const auto first = filter.Fetch();
  ASSERT_EQ(first.size(), 37u);
  // Bytes 0-7 of a record are its time stamp, so the older first record shows records leave in
  // queue order.
  EXPECT_LT(GetLe(first[0], 0, 8), GetLe(first[36], 0, 8));
  EXPECT_EQ(filter.Fetch().size(), 3u);
}

TEST_F(EventQueueTest, QueueHoldsAtMost200) {
  for (int i = 0; i < 200; ++i) QueueLog();
  // With 200 records queued, a 201st is refused; one fetch empties the queue and makes room again.
  auto extra = filter.events.NewEvent();
  EXPECT_FALSE(filter.events.QueueEvent(extra));
  EXPECT_TRUE(extra) << "a refused record stays with its caller";
  filter.Fetch();
  EXPECT_TRUE(filter.events.QueueEvent(extra));
}

TEST_F(EventQueueTest, HandedOutRecordsCarryNoPrivateBytes) {
  auto record = filter.events.NewEvent();
  record->record.resumeRoutine = 0x11111111;
  record->record.resumeContext = 0x22222222;
  record->record.queueLink = 0x33333333;
  ASSERT_TRUE(filter.events.QueueEvent(record));
  const auto records = filter.Fetch();
  ASSERT_EQ(records.size(), 1u);
  // Bytes 208-219 come out zeroed even though the record's resume routine, context and link were
  // set before queueing.
  for (std::size_t i = 208; i < 220; ++i) EXPECT_EQ(records[0][i], std::byte{0});
}

TEST_F(EventQueueTest, QuestionsWaitForAnAnswerOnlyAfterTheyAreFetched) {
  const auto stamp = Ask(1);
  // This answer comes before the fetch, finds no pending question and is dropped, so the request
  // stays parked.
  Answer(stamp, kAnswerAllowOnce);
  EXPECT_TRUE(log.resumed.empty()) << "not fetched yet";
  ASSERT_EQ(filter.Fetch().size(), 1u);
  EXPECT_EQ(filter.events.PendingCount(), 1u);
  Answer(stamp, kAnswerAllowOnce);
  EXPECT_EQ(log.resumed, std::vector<bool>{true});
  // The first answer removed the question, so this one with the same stamp resumes nothing and
  // counts nothing.
  Answer(stamp, kAnswerDenyOnce);
  EXPECT_EQ(log.resumed.size(), 1u) << "the second answer finds nothing";
  EXPECT_EQ(Read(filter.counters.totalPassed), 1u);
}

TEST_F(EventQueueTest, AnswersDecideAndCount) {
  // Answers 0 and 2 allow and count a pass; 1 and 3 deny and count a block. Answer 5 still resumes
  // the request as allowed but touches neither counter. Every case ends with no pending question.
  const struct {
    std::uint32_t answer;
    bool allowed;
    std::uint32_t passed, blocked;
  } kCases[] = {
      {0, true, 1, 0}, {1, false, 0, 1}, {2, true, 1, 0}, {3, false, 0, 1}, {5, true, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    ResumeLog caseLog;
    FilterHarness fresh;
    auto question = fresh.events.NewEvent();
    question->record.kind = kEventQuestion;
    question->parked = std::make_unique<RecordingRequest>(caseLog);
    const auto stamp = question->record.timeStamp;
    ASSERT_TRUE(fresh.events.QueueEvent(question));
    fresh.Fetch();
    FilterEvent answer{};
    answer.timeStamp = stamp;
    answer.answer = c.answer;
    fresh.events.AnswerQuery(answer);
    EXPECT_EQ(caseLog.resumed, std::vector<bool>{c.allowed});
    EXPECT_EQ(Read(fresh.counters.totalPassed), c.passed);
    EXPECT_EQ(Read(fresh.counters.totalBlocked), c.blocked);
    EXPECT_EQ(fresh.events.PendingCount(), 0u);
  }
}

TEST_F(EventQueueTest, RememberedAnswersTurnTheAskingRuleIntoAVerdict) {
  BlockTables tables;
  tables.tcp = {Rule{.protocol = 3, .action = kActionAsk, .ruleId = 10},
                Rule{.protocol = 3, .action = kActionAsk, .ruleId = 11},
                Rule{.protocol = 3, .action = kActionAsk, .ruleId = 12},
                Rule{.protocol = 3, .action = kActionPass, .ruleId = 13}};
  // The four TCP rules are uploaded so FindPacketRule can reach them; a remembering answer
  // rewrites the asking rule's action in place.
  ASSERT_TRUE(filter.Upload(tables));
  const auto a = Ask(10), b = Ask(11), c = Ask(12), d = Ask(13);
  filter.Fetch();
  Answer(a, kAnswerAllowAlways);
  Answer(b, kAnswerDenyAlways);
  Answer(c, kAnswerDenyOnce);
  Answer(d, kAnswerDenyAlways);
  auto action = [&](std::uint32_t id) {
    const auto found = filter.rules.FindPacketRule(id);
    return found->set->ActionOf(*found->rule);
  };
  EXPECT_EQ(action(10), std::uint32_t{kActionPass});
  EXPECT_EQ(action(11), std::uint32_t{kActionBlock});
  EXPECT_EQ(action(12), std::uint32_t{kActionAsk}) << "a one-off answer changes no rule";
  EXPECT_EQ(action(13), std::uint32_t{kActionPass}) << "only asking rules change";
}

TEST_F(EventQueueTest, AnsweredQuestionIsLoggedWhenItsRuleLogs) {
  // Both rules carry the 0x60 bits, but only the one whose flags also include kRuleFlagLog yields
  // a record once answered.
  const auto logged = Ask(21, kRuleFlagLog | 0x60);
  const auto silent = Ask(22, 0x60);
  filter.Fetch();
  Answer(logged, kAnswerDenyOnce);
  Answer(silent, kAnswerAllowOnce);
  const auto records = filter.Fetch();
  ASSERT_EQ(records.size(), 1u);
  const Bytes& r = records[0];
  // The record holds kind 3 and a fresh stamp, zeros at 12 and 16, the rule id, request kind 4
  // from Ask, the final verdict, the rule flags, and the detail bytes from offset 36 to 207.
  EXPECT_EQ(GetLe(r, 8, 4), 3u) << "request log";
  EXPECT_GT(GetLe(r, 0, 8), std::uint64_t(silent)) << "a new time stamp";
  EXPECT_EQ(GetLe(r, 12, 4), 0u);
  EXPECT_EQ(GetLe(r, 16, 4), 0u);
  EXPECT_EQ(GetLe(r, 20, 4), 21u);
  EXPECT_EQ(GetLe(r, 24, 4), 4u);
  EXPECT_EQ(GetLe(r, 28, 4), 1u) << "the final verdict: denied";
  EXPECT_EQ(GetLe(r, 32, 4), std::uint64_t(kRuleFlagLog | 0x60));
  EXPECT_EQ(r[36], std::byte{0xAB});
  EXPECT_EQ(r[207], std::byte{0xCD});
}

TEST_F(EventQueueTest, AnswerAllAllowsEveryFetchedQuestion) {
  Ask(1);
  Ask(2);
  Ask(3);
  filter.Fetch();
  // This question is still queued, so AnswerAllQueries leaves it. Only the three pending ones are
  // allowed and counted.
  Ask(4);  // queued, not yet fetched
  filter.events.AnswerAllQueries();
  EXPECT_EQ(log.resumed, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(filter.events.PendingCount(), 0u);
  EXPECT_EQ(filter.events.QueuedCount(), 1u);
  EXPECT_EQ(Read(filter.counters.totalPassed), 3u);
}

TEST_F(EventQueueTest, SameTimeStampGoesToTheLastFetched) {
  // Both questions share stamp 42. The answer resumes only the one queued second; the first stays
  // parked until the fixture's harness is destroyed.
  for (ResumeLog* target : {&log, &otherLog}) {
    auto question = filter.events.NewEvent();
    question->record.kind = kEventQuestion;
    question->record.timeStamp = 42;
    question->parked = std::make_unique<RecordingRequest>(*target);
    ASSERT_TRUE(filter.events.QueueEvent(question));
  }
  filter.Fetch();
  Answer(42, kAnswerDenyOnce);
  EXPECT_TRUE(log.resumed.empty());
  EXPECT_EQ(otherLog.resumed, std::vector<bool>{false});
}

TEST_F(EventQueueTest, ReleaseParkedLetsEveryQuestionGoAndKeepsTheLogs) {
  Ask(1);
  filter.Fetch();
  Ask(2);
  QueueLog();
  // Every question is resumed as allowed, whether queued or pending, and no counter moves; plain
  // log records stay queued.
  filter.events.ReleaseParked();
  EXPECT_EQ(log.resumed, (std::vector<bool>{true, true})) << "the queued one, then the fetched one";
  EXPECT_EQ(filter.events.PendingCount(), 0u);
  EXPECT_EQ(filter.events.QueuedCount(), 1u) << "the log record is still there to fetch";
  EXPECT_EQ(Read(filter.counters.totalPassed), 0u) << "nobody answered: nothing is counted";
}

TEST(EventQueueLifetime, StoppingLetsParkedRequestsGo) {
  ResumeLog log;
  {
    // The harness gets its own scope so that its destruction, which allows every parked question
    // whether fetched or not, happens before the log is checked.
    FilterHarness filter;
    for (int i = 0; i < 2; ++i) {
      auto question = filter.events.NewEvent();
      question->record.kind = kEventQuestion;
      question->parked = std::make_unique<RecordingRequest>(log);
      ASSERT_TRUE(filter.events.QueueEvent(question));
      if (i == 0) filter.Fetch();  // one pending, one still queued
    }
  }
  EXPECT_EQ(log.resumed, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace pylo::testing
