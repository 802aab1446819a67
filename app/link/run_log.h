// The run log: one line in "runlog/yyyy-mm.txt" each time the program starts and ends, with a
// system event log entry each time. Its start-up also fixes the program's date and time texts:
// every date-and-time text reads as the date "yyyy-mm-dd", a blank and the time "hh:mm:ss".
#pragma once

#include <QDateTime>
#include <QLocale>
#include <string>
#include <string_view>

#include "app/link/local_clock.h"
#include "app/link/system_event_log.h"

namespace kest {

// Qt format strings of the program's short date and long time.
inline constexpr char kShortDateFormat[] = "yyyy-MM-dd";
inline constexpr char kLongTimeFormat[] = "HH:mm:ss";

// "2005-03-07"
std::string DateText(const QDate& date);
// "2005-03-07 14:05:09"; the date alone when the time is midnight to the second.
std::string DateTimeText(const QDateTime& when);

// "dddddd dddd hh:mm:ss.zzz": the locale's long date (without a weekday of its own), the
// weekday's full name and the time with milliseconds.
QString WeekdayTimeText(const QDateTime& when, const QLocale& locale);

inline constexpr std::string_view kRunLogFolder = "runlog";

// Who runs which program file, as each run log line names them.
struct RunLogIdentity {
  std::string programFolder;  // the run log folder lies below it
  std::string computerName;
  std::string userName;
  std::string programPath;  // the full path of the program file
};

// The line without its CR LF: the locale's long date (without a weekday of its own), the
// weekday's full name, the time "hh:mm:ss.zzz", the computer, the user, "start" or "close"
// and the program file, e.g. "2005年3月7日 星期一 14:05:09.123 HOST1 admin start /opt/kest".
std::string RunLogLine(const QDateTime& when, const RunLogIdentity& identity, bool closing,
                       const QLocale& locale);

// Reports the program's start (event 5) or end (event 6) to the system event log, then
// appends the line to this month's run log file. False when the line was not written; the
// event log entry is written either way.
bool WriteRunLog(bool closing, const RunLogIdentity& identity, SyslogSink& eventLog,
                 const Clock& clock = SystemClock(), const QLocale& locale = QLocale::system());

// Appends a note of the program's own ("2005-03-07 14:05:09 " + text) to this month's run
// log file: why an update was refused, say. CR and LF in the text become blanks.
bool AppendRunLogNote(const std::string& programFolder, std::string_view text,
                      const Clock& clock = SystemClock());

// The run log module's lifetime: made after every other module, it writes the start line;
// ended before any other, the close line. Made before the single-instance check, so that a
// second start that ends at once still leaves both lines.
class RunLogSession {
 public:
  RunLogSession(RunLogIdentity identity, SyslogSink& eventLog, const Clock& clock = SystemClock(),
                QLocale locale = QLocale::system());
  ~RunLogSession();
  RunLogSession(const RunLogSession&) = delete;
  RunLogSession& operator=(const RunLogSession&) = delete;

 private:
  RunLogIdentity identity_;
  SyslogSink& eventLog_;
  const Clock& clock_;
  QLocale locale_;
};

}  // namespace kest
