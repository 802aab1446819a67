/*
 * Tests the run log: DateTimeText and DateText format times for notes, RunLogLine builds the
 * locale-dependent start or close line, and WriteRunLog appends that line to a per-month file
 * under the program folder and reports an event to syslog. RecordingSyslog collects the events and
 * FixedClock fixes the time, so every written byte and event can be compared exactly.
 */
#include "app/link/run_log.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <filesystem>
#include <vector>

#include "tests/app/link/link_fixtures.h"

namespace kest {
namespace {

using testing::At;
using testing::FileBytes;

// Keeps each event as ident|priority|message so a whole event compares as one string.
class RecordingSyslog final : public SyslogSink {
 public:
  void Write(const std::string& ident, int priority, const std::string& message) override {
    entries.push_back(ident + "|" + std::to_string(priority) + "|" + message);
  }
  std::vector<std::string> entries;
};

// The expected event at info priority; the tests use 5 for a start and 6 for a close.
std::string Entry(int eventId) {
  return "澄岚软件|" + std::to_string(LOG_INFO) + "|event id " + std::to_string(eventId);
}

// Milliseconds are cut, not rounded, so :59.999 stays :59; an exact midnight shows the date alone
// even with milliseconds set, one second past it shows the time, and a year below 1000 is padded
// to four digits.
TEST(DateTimeText, Cases) {
  const struct {
    QDateTime when;
    const char* text;
  } kCases[] = {
      {At(2005, 3, 7, 14, 5, 9), "2005-03-07 14:05:09"},
      {At(2005, 3, 7, 9, 5, 3), "2005-03-07 09:05:03"},
      {At(2005, 12, 31, 23, 59, 59, 999), "2005-12-31 23:59:59"},
      {At(2005, 3, 8, 0, 0, 0), "2005-03-08"},
      {At(2005, 3, 8, 0, 0, 0, 400), "2005-03-08"},
      {At(2005, 3, 8, 0, 0, 1), "2005-03-08 00:00:01"},
      {At(2005, 3, 8, 12, 0, 0), "2005-03-08 12:00:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateTimeText(c.when), c.text);
  }
  EXPECT_EQ(DateText(QDate(987, 1, 2)), "0987-01-02");
}

// The weekday appears once whatever the locale's long date holds, and the time always carries
// milliseconds.
TEST(RunLogLine, TheLocaleGivesTheLongDateAndTheWeekdayOnce) {
  const RunLogIdentity identity{"/unused/", "HOST1", "admin", "/opt/kest/kest"};
  const struct {
    const char* locale;
    const char* line;
  } kCases[] = {
      {"zh_CN", "2005年3月7日 星期一 14:05:09.123 HOST1 admin start /opt/kest/kest"},
      {"zh_TW", "2005年3月7日 星期一 14:05:09.123 HOST1 admin start /opt/kest/kest"},
      {"en_US", "March 7, 2005 Monday 14:05:09.123 HOST1 admin start /opt/kest/kest"},
      {"de_DE", "7. März 2005 Montag 14:05:09.123 HOST1 admin start /opt/kest/kest"},
      {"ko_KR", "2005년 3월 7일 월요일 14:05:09.123 HOST1 admin start /opt/kest/kest"},
      {"pt_BR", "7 de março de 2005 segunda-feira 14:05:09.123 HOST1 admin start /opt/kest/kest"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(RunLogLine(At(2005, 3, 7, 14, 5, 9, 123), identity, false, QLocale(c.locale)),
              c.line);
  }
  EXPECT_EQ(
      RunLogLine(At(2005, 3, 7, 0, 0, 0), {"/", "Unkown", "", "/kest"}, true, QLocale("zh_CN")),
      "2005年3月7日 星期一 00:00:00.000 Unkown  close /kest")
      << "midnight keeps its time; an empty user name leaves its blanks";
}

// identity_ is built from program_.Folder(), so program_ must stay declared before it, since
// members are initialised in declaration order.
class WriteRunLogTest : public ::testing::Test {
 protected:
  bool Write(bool closing) {
    return WriteRunLog(closing, identity_, syslog_, clock_, QLocale("zh_CN"));
  }
  // Month files live in runlog/ under the program folder, named by year and month.
  std::string MonthFile(const char* name) const {
    return FileBytes(program_.Path() / "runlog" / name);
  }
  testing::TempFolder program_;
  RunLogIdentity identity_{program_.Folder(), "HOST1", "admin", "/opt/kest/kest"};
  RecordingSyslog syslog_;
  testing::FixedClock clock_{At(2005, 3, 7, 14, 5, 9, 123)};
};

// Lines end in CR LF, and the close line joins the start line in the same month file.
TEST_F(WriteRunLogTest, StartAndCloseLinesGoToTheMonthFile) {
  ASSERT_TRUE(Write(false));
  clock_.Set(At(2005, 3, 31, 23, 59, 59, 999));
  ASSERT_TRUE(Write(true));
  EXPECT_EQ(MonthFile("2005-03.txt"),
            "2005年3月7日 星期一 14:05:09.123 HOST1 admin start /opt/kest/kest\r\n"
            "2005年3月31日 星期四 23:59:59.999 HOST1 admin close /opt/kest/kest\r\n");
  EXPECT_EQ(syslog_.entries, (std::vector<std::string>{Entry(5), Entry(6)}));
}

TEST_F(WriteRunLogTest, ANewMonthOpensANewFile) {
  ASSERT_TRUE(Write(false));
  clock_.Set(At(2005, 4, 1, 0, 0, 0, 5));
  ASSERT_TRUE(Write(false));
  EXPECT_EQ(MonthFile("2005-03.txt"),
            "2005年3月7日 星期一 14:05:09.123 HOST1 admin start /opt/kest/kest\r\n");
  EXPECT_EQ(MonthFile("2005-04.txt"),
            "2005年4月1日 星期五 00:00:00.005 HOST1 admin start /opt/kest/kest\r\n");
}

// A note uses DateTimeText's short format and turns the CR and the LF each into a space, keeping
// the note on one line.
TEST_F(WriteRunLogTest, NotesJoinTheMonthFileAsOneLineEach) {
  ASSERT_TRUE(Write(false));
  clock_.Set(At(2005, 3, 7, 14, 6, 0, 0));
  ASSERT_TRUE(AppendRunLogNote(program_.Folder(), "update: refused \"a\r\nb\"", clock_));
  EXPECT_EQ(MonthFile("2005-03.txt"),
            "2005年3月7日 星期一 14:05:09.123 HOST1 admin start /opt/kest/kest\r\n"
            "2005-03-07 14:06:00 update: refused \"a  b\"\r\n");
}

// A missing folder makes the write fail without the folder being created, but the syslog event
// still goes out.
TEST_F(WriteRunLogTest, WithoutAFolderTheEventIsStillReported) {
  identity_.programFolder = program_.Folder() + "missing/";
  EXPECT_FALSE(Write(false));
  EXPECT_EQ(syslog_.entries, (std::vector<std::string>{Entry(5)}));
  EXPECT_FALSE(std::filesystem::exists(identity_.programFolder));
}

// The session writes start on construction and close on destruction, using the clock's time at
// that moment.
TEST_F(WriteRunLogTest, ASessionWritesStartThenClose) {
  {
    RunLogSession session(identity_, syslog_, clock_, QLocale("zh_CN"));
    EXPECT_EQ(syslog_.entries, (std::vector<std::string>{Entry(5)}));
    clock_.Set(At(2005, 3, 7, 14, 5, 10, 0));
  }
  EXPECT_EQ(MonthFile("2005-03.txt"),
            "2005年3月7日 星期一 14:05:09.123 HOST1 admin start /opt/kest/kest\r\n"
            "2005年3月7日 星期一 14:05:10.000 HOST1 admin close /opt/kest/kest\r\n");
  EXPECT_EQ(syslog_.entries, (std::vector<std::string>{Entry(5), Entry(6)}));
}

}  // namespace
}  // namespace kest
