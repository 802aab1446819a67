// The logs the log viewer lists: day files of "report/" and "reporta/", month files of
// "runlog/", as the tree's three groups know them.
#pragma once

#include <QString>
#include <QStringList>

namespace kest {

// The tree's groups by their state index.
enum LogGroup : int { kFilterReports = 1, kAnsweredReports = 2, kRunLogs = 3 };

// The folder below the program folder a group lists: "report", "reporta" or "runlog".
QString LogFolderName(int group);

// The names a group lists in `folder`, without ".txt", in the order they are to be inserted
// (each goes first, so the last inserted shows on top): names of 14 characters (a date and
// ".txt") for the reports, 11 (a month and ".txt") for the run log. Folders and names of
// other lengths or endings are left out.
QStringList LogNodeTexts(const QString& folder, int group);

// The file a node stands for: program folder + group folder + "/" + node text + ".txt".
QString ReportFilePath(const QString& programFolder, int group, const QString& nodeText);

// A loaded file cut into pieces of about `pieceChars` characters, each ending at a line end
// where there is one, so that showing a big file never holds the window for long.
QStringList SplitForShowing(const QString& text, qsizetype pieceChars);

}  // namespace kest
