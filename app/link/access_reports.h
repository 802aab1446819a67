// The access reports: "report/" gets a line for every filter event, "reporta/" a line for
// every question with its answer, one file per local calendar day ("2005-03-07.txt"). Lines
// end in CR LF; files are only ever appended to, one open, write and close per line, so the
// log viewer or an editor can read them in between.
#pragma once

#include <string>
#include <string_view>

#include "app/link/local_clock.h"

namespace kest {

inline constexpr std::string_view kReportFolder = "report";
inline constexpr std::string_view kAnsweredReportFolder = "reporta";

// Appends `text` as one line to today's file below `programFolder`: in "reporta/" when
// `answered`, else in "report/". The report folder is created when missing (one level). CR and
// LF inside the text become blanks, so a program's name cannot forge further lines. False when
// the folder cannot be made or the line was not written whole.
bool AppendReport(const std::string& programFolder, std::string_view text, bool answered,
                  const Clock& clock = SystemClock());

// Creates `folder` when missing (one level, its parent must exist) and appends `bytes` to the
// file `fileName` in it, creating the file. False on any failure, the close included.
bool AppendToFile(const std::string& folder, const std::string& fileName, std::string_view bytes);

}  // namespace kest
