/*
 * Tests the helpers that turn a prompt answer into an app rule and that answer a query from an
 * existing rule. DosDateTime packs a local date and time into the 32-bit value that a new rule
 * takes as its RuleId. RememberAppAnswer either edits the rule for a known path in memory, or
 * appends a fresh rule and uploads the whole list as one block. ApplyKnownAppRule finds the first
 * rule with exactly the query's path, writes the answer into the query and hands that record to a
 * send callback. The last test runs lookups on one thread while another edits the list through
 * Change and RememberAppAnswer.
 */
#include "app/link/app_rule_answers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "driver/logic/app_rule_set.h"
#include "tests/app/link/rule_file_fixtures.h"

namespace kest::testing {
namespace {

// Each part is offset before packing: years from 1980, and seconds halved. The first moment gives
// the date 0·512 + 1·32 + 1 = 0x21 and the time 0. The last gives 127·512 + 12·32 + 31 = 0xFF9F
// and 23·2048 + 59·32 + 29 = 0xBF7D. One second halves to 0, and years outside 1980 to 2107 give 0
// rather than a wrapped value.
TEST(DosDateTime, Cases) {
  const struct {
    const char* why;
    LocalDateTime time;
    std::uint32_t expected;
  } kCases[] = {
      // date (25·512 + 3·32 + 7) = 0x3267, time (14·2048 + 5·32 + 9 / 2) = 0x70A4
      {"an afternoon in 2005", {2005, 3, 7, 14, 5, 9}, 0x326770A4},
      {"the first moment", {1980, 1, 1, 0, 0, 0}, 0x00210000},
      {"the last moment", {2107, 12, 31, 23, 59, 59}, 0xFF9FBF7D},
      {"seconds count in twos", {1980, 1, 1, 0, 0, 1}, 0x00210000},
      {"before 1980", {1979, 12, 31, 23, 59, 59}, 0},
      {"after 2107", {2108, 1, 1, 0, 0, 0}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DosDateTime(c.time), c.expected);
  }
}

// The stored bytes of a rule, for comparing with a hand-made record.
Bytes RecordOf(const pylo::AppRule& rule) {
  // 158 bytes is one stored rule record, the same size as the hand-made expectation, so the two
  // can be compared byte for byte.
  Bytes bytes(158);
  pylo::ByteWriter writer(bytes);
  pylo::WriteAppRule(writer, rule);
  return bytes;
}

TEST(RememberAppAnswer, NewRuleForAnUnknownProgram) {
  const struct {
    bool allow;
    std::uint32_t matchAction, access;
  } kCases[] = {{true, 0, 7}, {false, 1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.allow ? "allow" : "deny");
    AppRuleList list;
    list.AppendAll(AppItems());
    std::vector<Bytes> uploads;
    // Keeps a copy of every uploaded block and reports success, so the test can parse what would
    // have reached the daemon.
    const UploadCall upload = [&](pylo::ByteSpan block) {
      uploads.emplace_back(block.begin(), block.end());
      return true;
    };
    // The fixed clock makes the RuleId predictable: 2005-03-07 14:05:09 packs to 0x326770A4, as in
    // the DosDateTime case. The call answers true here, where a rule was added and uploaded, and
    // false for a known program, where nothing goes out.
    EXPECT_TRUE(RememberAppAnswer(list, c.allow, "/opt/new app", upload,
                                  [] { return LocalDateTime{2005, 3, 7, 14, 5, 9}; }));

    // Offsets into the 158-byte record: RuleId at 0, match action at 8, default action at 12,
    // access at 20, and the IP, TCP and UDP kind masks at 24, 46 and 86.
    Bytes expected(158);
    PutLe(expected, 0, 0x326770A4, 4);  // RuleId: the date and time
    PutLe(expected, 8, c.matchAction, 4);
    PutLe(expected, 12, 1, 4);  // DefaultAction
    PutLe(expected, 20, c.access, 4);
    PutLe(expected, 24, 3, 4);   // IpKinds: receive, send
    PutLe(expected, 46, 15, 4);  // TcpKinds: receive, send, connect, accept
    PutLe(expected, 86, 19, 4);  // UdpKinds: receive, send, open
    // Everything else zero: Flags, reserved, every condition Mode 0 with First 0 (any).
    const auto rules = list.Snapshot();
    // AppItems supplies two rules, so the new rule is the third and comes last, with no condition
    // lists of its own.
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(RecordOf(rules.back().rule), expected);
    EXPECT_EQ(rules.back().path, "/opt/new app");
    for (const auto& values : rules.back().lists) EXPECT_TRUE(values.empty());

    ASSERT_EQ(uploads.size(), 1u);
    // The uploaded block is parsed back the way the daemon's side parses it; path index 2 shows
    // that the new rule kept its place and its path.
    const auto set = pylo::AppRuleSet::FromBlock(uploads.front());
    ASSERT_TRUE(set);
    ASSERT_EQ(set->Rules().size(), 3u);
    EXPECT_EQ(set->PathOf(2), "/opt/new app");
  }
}

TEST(RememberAppAnswer, KnownProgramChangesOnlyInMemory) {
  const struct {
    bool allow;
    std::uint32_t matchAction, access;
  } kCases[] = {{true, 0, 7}, {false, 1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.allow ? "allow" : "deny");
    AppRuleList list;
    list.AppendAll(AppItems());
    int uploads = 0;
    // /usr/bin/ssh is already in AppItems, so the answer changes that rule in place and the upload
    // callback must not run.
    EXPECT_FALSE(RememberAppAnswer(list, c.allow, "/usr/bin/ssh", [&](pylo::ByteSpan) {
      ++uploads;
      return true;
    }));
    EXPECT_EQ(uploads, 0);
    // Only the ssh rule, at index 1, may differ from the fixture, and only in its match action and
    // access.
    std::vector<AppRuleItem> expected = AppItems();
    expected[1].rule.matchAction = c.matchAction;
    expected[1].rule.access = c.access;
    EXPECT_EQ(list.Snapshot(), expected);
  }
}

// A rule with just a path, access mask and flags; everything else keeps its default value.
AppRuleItem RuleFor(std::string path, std::uint32_t access, std::uint32_t flags = 0) {
  AppRuleItem item;
  item.path = std::move(path);
  item.rule.access = access;
  item.rule.flags = flags;
  return item;
}

TEST(ApplyKnownAppRule, AnswersFromTheFirstRuleWithThePath) {
  AppRuleList list;
  // /usr/bin/a appears twice, and the second copy has access 0, which would deny; the allow-once
  // case therefore shows that the first match wins. /usr/bin/D is upper case to test exact
  // matching.
  list.AppendAll({RuleFor("/usr/bin/a", 0x02), RuleFor("/usr/bin/b", 0x10),
                  RuleFor("/usr/bin/c", 0x04, 8), RuleFor("/usr/bin/a", 0),
                  RuleFor("/usr/bin/D", 0x01)});
  const struct {
    const char* why;
    const char* path;
    bool known;
    std::uint32_t answer;
  } kCases[] = {
      {"TCP allowed: allow once", "/usr/bin/a", true, pylo::kAnswerAllowOnce},
      {"no transport bit (detailed only): deny once", "/usr/bin/b", true, pylo::kAnswerDenyOnce},
      {"a disabled rule answers too", "/usr/bin/c", true, pylo::kAnswerAllowOnce},
      {"case counts", "/usr/bin/d", false, 0},
      {"no rule", "/usr/bin/e", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // The query starts with a time stamp and a dummy answer of 77, so the test can see which
    // fields the call overwrites.
    pylo::FilterEvent query{};
    query.timeStamp = 1234567;
    query.kind = pylo::kEventQuestion;
    query.answer = 77;
    std::vector<pylo::FilterEvent> sent;
    const bool known = ApplyKnownAppRule(list, query, c.path, [&](const pylo::FilterEvent& e) {
      sent.push_back(e);
      return true;
    });
    EXPECT_EQ(known, c.known);
    if (c.known) {
      EXPECT_EQ(+query.answer, c.answer);
      ASSERT_EQ(sent.size(), 1u);
      // Encoding both and comparing them shows that the record sent is the caller's own query with
      // the answer written in, and the time stamp that identifies the question is kept.
      EXPECT_EQ(pylo::EncodeFilterEvent(sent.front()), pylo::EncodeFilterEvent(query));
      EXPECT_EQ(+sent.front().timeStamp, 1234567);
    } else {
      // No matching rule: nothing is sent and the dummy answer stays, so the caller can still ask
      // the user.
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(+query.answer, 77u);
    }
  }
}

TEST(ApplyKnownAppRule, ALostAnswerStillCountsAsAnswered) {
  AppRuleList list;
  list.Append(RuleFor("/usr/bin/a", 0x02));
  pylo::FilterEvent query{};
  // The sender reports failure, yet the query still counts as answered by the rule.
  EXPECT_TRUE(
      ApplyKnownAppRule(list, query, "/usr/bin/a", [](const pylo::FilterEvent&) { return false; }));
  EXPECT_EQ(+query.answer, 0u);
}

// The prompt thread answers while the main thread edits the list: the reads must never see
// a half-made change (ThreadSanitizer checks the locking; the answers check what was seen).
TEST(ApplyKnownAppRule, ReadsNeverOverlapEdits) {
  AppRuleList list;
  list.Append(RuleFor("/usr/bin/steady", 0x02));
  constexpr int kRounds = 2000;
  std::atomic<bool> wrong{false};
  // The prompt thread only reads. The steady rule is never edited, and the flip rule comes and
  // goes.
  std::thread prompt([&] {
    for (int i = 0; i < kRounds; ++i) {
      pylo::FilterEvent query{};
      query.answer = 99;
      const bool known = ApplyKnownAppRule(list, query, "/usr/bin/steady",
                                           [](const pylo::FilterEvent&) { return true; });
      // Access 0x02 answers allow once, as in the first ApplyKnownAppRule case; a miss or any
      // other answer means a read saw a list in mid-change.
      if (!known || query.answer != pylo::kAnswerAllowOnce) wrong = true;
      pylo::FilterEvent flip{};
      // The flip rule has access 0 and must deny once whenever it is found. Not finding it is
      // fine, because the editor removes it every round.
      if (ApplyKnownAppRule(list, flip, "/usr/bin/flip",
                            [](const pylo::FilterEvent&) { return true; }) &&
          flip.answer != pylo::kAnswerDenyOnce)
        wrong = true;
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    // Growing at the front moves every rule; the flipping rule comes and goes.
    list.Change([&](std::vector<AppRuleItem>& rules) {
      // Once the list passes 64 rules, the first 32 are dropped, so the list stays bounded over
      // 2000 rounds.
      rules.insert(rules.begin(), RuleFor("/usr/bin/other" + std::to_string(i), 0x07));
      if (i % 2 == 0) rules.push_back(RuleFor("/usr/bin/flip", 0));
      if (rules.size() > 64) rules.erase(rules.begin(), rules.begin() + 32);
    });
    list.Change([&](std::vector<AppRuleItem>& rules) {
      // A second, separate Change removes every flip rule, so the reader sees the list both with
      // it and without it.
      std::erase_if(rules, [](const AppRuleItem& r) { return r.path == "/usr/bin/flip"; });
    });
    // A third kind of edit: depending on whether this path is still in the list, RememberAppAnswer
    // changes a rule or appends one and calls the upload stub.
    RememberAppAnswer(list, true, "/usr/bin/other" + std::to_string(i),
                      [](pylo::ByteSpan) { return true; });
  }
  prompt.join();
  EXPECT_FALSE(wrong);
}

}  // namespace
}  // namespace kest::testing
