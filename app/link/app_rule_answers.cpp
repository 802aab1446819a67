#include "app/link/app_rule_answers.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kest {
namespace {

constexpr std::uint32_t kAnyTransport =
    pylo::kAccessRawIp | pylo::kAccessTcp | pylo::kAccessUdp;  // bits 0 to 2

// Request kinds a remembered rule covers: IP receive and send; TCP receive, send, connect
// and accept; UDP receive, send and open.
constexpr std::uint32_t kIpKinds = 1 | 2;
constexpr std::uint32_t kTcpKinds = 1 | 2 | 4 | 8;
constexpr std::uint32_t kUdpKinds = 1 | 2 | 16;

AppRuleItem NewAppRule(bool allow, std::string_view path, const LocalDateTime& now) {
  AppRuleItem item;  // zero-filled: every condition is Mode 0 with First 0, that is any
  item.rule.ruleId = DosDateTime(now);
  item.rule.matchAction = allow ? pylo::kActionPass : pylo::kActionBlock;
  item.rule.defaultAction = pylo::kActionBlock;
  item.rule.access = allow ? kAnyTransport : 0;
  item.rule.ip.kinds = kIpKinds;
  item.rule.tcp.kinds = kTcpKinds;
  item.rule.udp.kinds = kUdpKinds;
  item.path = std::string(path);
  return item;
}

}  // namespace

LocalDateTime CurrentLocalDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::uint32_t DosDateTime(const LocalDateTime& time) {
  if (time.year < 1980 || time.year > 2107) return 0;
  const auto date =
      static_cast<std::uint32_t>((time.year - 1980) * 512 + time.month * 32 + time.day);
  const auto clock =
      static_cast<std::uint32_t>(time.hour * 2048 + time.minute * 32 + time.second / 2);
  return (date << 16) | clock;
}

bool ApplyKnownAppRule(const AppRuleList& list, pylo::FilterEvent& query,
                       std::string_view programPath, const AnswerCall& answer) {
  const auto access =
      list.Visit([&](const std::vector<AppRuleItem>& rules) -> std::optional<std::uint32_t> {
        for (const AppRuleItem& rule : rules)
          if (rule.path == programPath) return rule.rule.access;
        return std::nullopt;
      });
  if (!access) return false;
  query.answer = (*access & kAnyTransport) != 0 ? pylo::kAnswerAllowOnce : pylo::kAnswerDenyOnce;
  // A lost answer leaves the daemon's request parked, as a prompt's would: the question was
  // still answered from the rule, so the prompt is not shown.
  answer(query);
  return true;
}

bool RememberAppAnswer(AppRuleList& list, bool allow, std::string_view path,
                       const UploadCall& upload, const LocalDateTimeSource& now) {
  const LocalDateTime when = now();
  const bool added = list.Change([&](std::vector<AppRuleItem>& rules) {
    for (AppRuleItem& rule : rules) {
      if (rule.path != path) continue;
      rule.rule.matchAction = allow ? pylo::kActionPass : pylo::kActionBlock;
      rule.rule.access = allow ? kAnyTransport : 0;
      return false;
    }
    rules.push_back(NewAppRule(allow, path, when));
    return true;
  });
  if (added) UploadAppRules(list, upload);
  return added;
}

}  // namespace kest
