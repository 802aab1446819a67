/*
 * Maps each log group to its folder below the program folder, lists the file names a group keeps,
 * builds a node's file path from its parts, and cuts loaded text into pieces that end at line ends
 * where possible.
 */
#include "app/ui/pages/log_files.h"

#include <QDir>

namespace kest {

// Any number other than the two report groups, kRunLogs included, gives "runlog".
QString LogFolderName(int group) {
  switch (group) {
    case kFilterReports:
      return QStringLiteral("report");
    case kAnsweredReports:
      return QStringLiteral("reporta");
    default:
      return QStringLiteral("runlog");
  }
}

QStringList LogNodeTexts(const QString& folder, int group) {
  // Both lengths count the ".txt" ending, so a report node keeps 10 characters and a run-log node
  // keeps 7.
  const qsizetype length = group == kRunLogs ? 11 : 14;
  const QDir dir(folder);
  // Alphabetical, as a directory search usually returns them: the newest ends up on top.
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  QStringList texts;
  for (const QString& name : names) {
    if (name.size() != length || !name.endsWith(QLatin1String(".txt"))) continue;
    texts.append(name.left(length - 4));
  }
  return texts;
}

QString ReportFilePath(const QString& programFolder, int group, const QString& nodeText) {
  // Nothing is put between the program folder and the group folder, so the program folder must
  // already end with a separator.
  return programFolder + LogFolderName(group) + QLatin1Char('/') + nodeText +
         QStringLiteral(".txt");
}

QStringList SplitForShowing(const QString& text, qsizetype pieceChars) {
  QStringList pieces;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = std::min(text.size(), start + pieceChars);
    if (end < text.size()) {
      // The search runs backward from the last character of the piece; for example, 10 characters
      // with a line end at 3 and pieceChars 5 give pieces [0,4) and [4,9), the second cut mid-line
      // because its only earlier line end lies before its start.
      const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), end - 1);
      if (lineEnd >= start) end = lineEnd + 1;
    }
    pieces.append(text.mid(start, end - start));
    start = end;
  }
  return pieces;
}

}  // namespace kest
