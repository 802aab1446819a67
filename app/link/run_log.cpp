/*
 * Formats the program's date texts and writes its run log. WriteRunLog reports a start or end
 * event first, then appends one line to a monthly file whose name is the date text's first seven
 * characters. RunLogLine stamps that line with the locale's long date, minus any weekday field of
 * its own, the weekday's full name and the time with milliseconds. RunLogSession calls WriteRunLog
 * with closing false on construction and true on destruction, so its lifetime brackets the two
 * lines.
 */
#include "app/link/run_log.h"

#include <filesystem>
#include <utility>

#include "app/link/access_reports.h"

namespace kest {
namespace {

// The apostrophe is left alone because it opens and closes Qt's quoted literals; removing one
// would unbalance the quoting.
bool IsWeekdaySeparator(QChar c) { return c != u'\'' && (c.isSpace() || c.isPunct()); }

// The run log names the weekday once, after the date, so a locale's long date format that
// carries its own ("yyyy年M月d日dddd", "dddd, MMMM d, yyyy") loses it with its separators.
QString WithoutWeekday(const QString& format) {
  // Tracks Qt's quoted sections, where a d is literal text rather than a field.
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    if (format[i] == u'\'') quoted = !quoted;
    if (quoted || format[i] != u'd') continue;
    qsizetype end = i;
    while (end < format.size() && format[end] == u'd') ++end;
    // The whole run is skipped so that "dd" is not rescanned as a single d.
    if (end - i < 3) {  // d and dd are the day's number
      i = end - 1;
      continue;
    }
    // Separators after the weekday go with it; only when the weekday ends the format are those
    // before it taken instead, e.g. "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy".
    qsizetype from = i, to = end;
    while (to < format.size() && IsWeekdaySeparator(format[to])) ++to;
    if (to == format.size())
      while (from > 0 && IsWeekdaySeparator(format[from - 1])) --from;
    // Only the first run of three or more d's is removed.
    return format.left(from) + format.mid(to);
  }
  return format;
}

}  // namespace

std::string DateText(const QDate& date) {
  return date.toString(QLatin1String(kShortDateFormat)).toStdString();
}

std::string DateTimeText(const QDateTime& when) {
  const QTime time = when.time();
  std::string text = DateText(when.date());
  // Exact midnight gives the date alone: 2005-03-07 00:00:00 gives "2005-03-07", while 00:00:01
  // gives "2005-03-07 00:00:01"; milliseconds are not looked at.
  if (time.hour() == 0 && time.minute() == 0 && time.second() == 0) return text;
  return text + " " + time.toString(QLatin1String(kLongTimeFormat)).toStdString();
}

QString WeekdayTimeText(const QDateTime& when, const QLocale& locale) {
  const QDate date = when.date();
  // The weekday is named separately from the locale's date, and the time always uses the fixed
  // format, whatever the locale.
  return locale.toString(date, WithoutWeekday(locale.dateFormat(QLocale::LongFormat))) + u' ' +
         locale.dayName(date.dayOfWeek(), QLocale::LongFormat) + u' ' +
         when.time().toString(QStringLiteral("HH:mm:ss.zzz"));
}

std::string RunLogLine(const QDateTime& when, const RunLogIdentity& identity, bool closing,
                       const QLocale& locale) {
  const QString stamp = WeekdayTimeText(when, locale);
  return stamp.toStdString() + " " + identity.computerName + " " + identity.userName +
         (closing ? " close " : " start ") + identity.programPath;
}

bool WriteRunLog(bool closing, const RunLogIdentity& identity, SyslogSink& eventLog,
                 const Clock& clock, const QLocale& locale) {
  // Reported before the file is touched, so the event is written even when the append fails, and
  // it does not affect the result.
  ReportSystemEvent(eventLog, kEventSource, EventType::kInformation,
                    closing ? kEventProgramEnd : kEventProgramStart);
  const QDateTime now = clock.Now();
  const std::string folder =
      (std::filesystem::path(identity.programFolder) / kRunLogFolder).string();
  // The month is the first seven characters of the date: "2005-03".
  const std::string fileName = DateText(now.date()).substr(0, 7) + ".txt";
  // RunLogLine carries no line end; the CR LF is added here.
  return AppendToFile(folder, fileName, RunLogLine(now, identity, closing, locale) + "\r\n");
}

bool AppendRunLogNote(const std::string& programFolder, std::string_view text, const Clock& clock) {
  const QDateTime now = clock.Now();
  const std::string folder = (std::filesystem::path(programFolder) / kRunLogFolder).string();
  std::string line = DateTimeText(now) + " " + std::string(text);
  for (char& c : line) {
    // Line breaks become blanks so that one note stays one line of the file.
    if (c == '\r' || c == '\n') c = ' ';
  }
  return AppendToFile(folder, DateText(now.date()).substr(0, 7) + ".txt", line + "\r\n");
}

RunLogSession::RunLogSession(RunLogIdentity identity, SyslogSink& eventLog, const Clock& clock,
                             QLocale locale)
    : identity_(std::move(identity)),
      eventLog_(eventLog),
      clock_(clock),
      locale_(std::move(locale)) {
  // The result is ignored, so a start line that could not be written does not stop construction.
  WriteRunLog(false, identity_, eventLog_, clock_, locale_);
}

// Writes the close line, so the event log and clock passed in must still be alive when the session
// ends.
RunLogSession::~RunLogSession() { WriteRunLog(true, identity_, eventLog_, clock_, locale_); }

}  // namespace kest
