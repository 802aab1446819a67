/*
 * Tests AppendReport, which adds one CRLF-terminated line to a file named after the clock's day.
 * The file sits in "report", or in "reporta" when the answered flag is set, under the given
 * program folder. A temporary folder and a fixed clock make every path and name predictable.
 */
#include "app/link/access_reports.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/app/link/link_fixtures.h"

namespace kest {
namespace {

using testing::At;
using testing::FileBytes;

// A TempFolder gives each test its own program folder, and a FixedClock held at a set time makes
// the day file's name known in advance.
class AppendReportTest : public ::testing::Test {
 protected:
  // Joins a report folder and a file name under the temporary program folder. Folder() is the
  // string form handed to AppendReport, and a suffix can be added to it directly, as the last test
  // does.
  std::filesystem::path File(const char* folder, const char* name) const {
    return program_.Path() / folder / name;
  }
  testing::TempFolder program_;
  testing::FixedClock clock_{At(2005, 3, 7, 14, 5, 9)};
};

TEST_F(AppendReportTest, TheFirstLineOfADayCreatesFolderAndFile) {
  const struct {
    bool answered;
    const char* folder;
  } kCases[] = {{false, "report"}, {true, "reporta"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    ASSERT_TRUE(
        AppendReport(program_.Folder(), "2005-03-07 14:05:09(web)发送数据", c.answered, clock_));
    EXPECT_EQ(FileBytes(File(c.folder, "2005-03-07.txt")), "2005-03-07 14:05:09(web)发送数据\r\n");
  }
}

// Lines go to the end of the day's file. The answered flag switches the folder, so the two files
// fill independently.
TEST_F(AppendReportTest, LinesAreAppendedNeverRewritten) {
  ASSERT_TRUE(AppendReport(program_.Folder(), "first", false, clock_));
  ASSERT_TRUE(AppendReport(program_.Folder(), "second", false, clock_));
  ASSERT_TRUE(AppendReport(program_.Folder(), "answered", true, clock_));
  EXPECT_EQ(FileBytes(File("report", "2005-03-07.txt")), "first\r\nsecond\r\n");
  EXPECT_EQ(FileBytes(File("reporta", "2005-03-07.txt")), "answered\r\n");
}

// Each call takes its day from the clock at that moment, so 100 ms before and 400 ms after
// midnight land in two files.
TEST_F(AppendReportTest, TheDayChangesAtMidnight) {
  clock_.Set(At(2005, 3, 7, 23, 59, 59, 900));
  ASSERT_TRUE(AppendReport(program_.Folder(), "late", false, clock_));
  clock_.Set(At(2005, 3, 8, 0, 0, 0, 400));
  ASSERT_TRUE(AppendReport(program_.Folder(), "early", false, clock_));
  EXPECT_EQ(FileBytes(File("report", "2005-03-07.txt")), "late\r\n");
  EXPECT_EQ(FileBytes(File("report", "2005-03-08.txt")), "early\r\n");
}

// CR and LF each become one blank, so "\r\n" gives two blanks and the text still ends up as
// exactly one line.
TEST_F(AppendReportTest, LineBreaksInsideTheTextCannotMakeLinesOfTheirOwn) {
  ASSERT_TRUE(AppendReport(program_.Folder(), "a\r\n2005-03-07 forged\nb", false, clock_));
  EXPECT_EQ(FileBytes(File("report", "2005-03-07.txt")), "a  2005-03-07 forged b\r\n");
}

// Each failure returns false. A file already sitting at "report" keeps its bytes, and a missing
// program folder is not created, because AppendReport only adds the report folder itself.
TEST_F(AppendReportTest, FailuresAreReportedAndWriteNothing) {
  // The report folder is a file.
  { std::ofstream(program_.Path() / "report") << "not a folder"; }
  EXPECT_FALSE(AppendReport(program_.Folder(), "line", false, clock_));
  EXPECT_EQ(FileBytes(program_.Path() / "report"), "not a folder");

  // Today's file is a folder.
  std::filesystem::create_directories(File("reporta", "2005-03-07.txt"));
  EXPECT_FALSE(AppendReport(program_.Folder(), "line", true, clock_));

  // The program folder is gone: only one level is created.
  const std::string missing = program_.Folder() + "missing/";
  EXPECT_FALSE(AppendReport(missing, "line", false, clock_));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace kest
