// Application rules meeting the daemon's questions: answering from a rule that names the
// program, and remembering the user's answer as a rule.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "app/link/rule_lists.h"
#include "app/link/rule_upload.h"
#include "driver/logic/filter_event.h"

namespace kest {

// Sends an answered question back; the driver link's AnswerQuery.
using AnswerCall = std::function<bool(const pylo::FilterEvent&)>;

struct LocalDateTime {
  int year = 0;   // e.g. 2005
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};
using LocalDateTimeSource = std::function<LocalDateTime()>;
LocalDateTime CurrentLocalDateTime();

// MS-DOS date and time in one word: (year − 1980)·512 + month·32 + day in the high half,
// hour·2048 + minute·32 + second / 2 in the low half; 0 outside the years 1980 to 2107.
std::uint32_t DosDateTime(const LocalDateTime& time);

// Runs on the prompt thread. The first rule of `list` whose path equals `programPath` exactly
// (case included; its disabled flag plays no part) answers the question: allow once when its
// Access lets any of raw IP, TCP or UDP through, else deny once. `query` gets that Answer and
// goes back through `answer`; true. No such rule: false, and nothing is sent. The list is read
// under its shared lock, which is let go before sending.
bool ApplyKnownAppRule(const AppRuleList& list, pylo::FilterEvent& query,
                       std::string_view programPath, const AnswerCall& answer);

// Runs on the main thread. When a rule has this path already, its MatchAction and Access
// become allow or deny, nothing is uploaded and the result is false. Otherwise a new simple
// rule for the path (RuleId from `now`, every condition any) is appended, the list uploaded,
// and the result is true.
bool RememberAppAnswer(AppRuleList& list, bool allow, std::string_view path,
                       const UploadCall& upload,
                       const LocalDateTimeSource& now = CurrentLocalDateTime);

}  // namespace kest
