/*
 * Keeps the two rule files in step with the live rule lists through two RuleSaveSchedule objects
 * built on the shared lists and the program folder. Reload reads each existing file into a
 * separate list, copies it into the live list and uploads it to the daemon. A file that cannot be
 * read is renamed aside. Both schedules are then rebuilt so that nothing counts as due. SaveIfDue
 * runs from a timer and reports only new write failures; SaveAll writes both files
 * unconditionally.
 */
#include "app/ui/controllers/rule_files_session.h"

#include <sys/stat.h>
#include <QDateTime>
#include <QDebug>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/link/rule_files.h"
#include "app/link/rule_upload.h"

namespace kest {
namespace {

bool FileExists(const std::string& path) {
  // lstat does not follow a symbolic link, so a link counts as present even when its target is
  // missing; loading then fails and the link is set aside.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

RuleFilesSession::RuleFilesSession(std::string programFolder, AppRuleList& appRules,
                                   PacketRuleList& packetRules, DriverLink& link)
    : folder_(std::move(programFolder)),
      appRules_(appRules),
      packetRules_(packetRules),
      link_(link),
      appSchedule_(RuleSaveSchedule::ForAppRules(appRules, folder_)),
      packetSchedule_(RuleSaveSchedule::ForPacketRules(packetRules, folder_)) {}

RuleFilesSession::ReloadResult RuleFilesSession::Reload() {
  ReloadResult result;
  link_.SetFilterMode(1);
  result.appRulesLoaded = ReloadAppRules(result);
  result.packetRulesLoaded = ReloadPacketRules(result);
  // What was just read is what the files hold: nothing is due for saving.
  appSchedule_ = RuleSaveSchedule::ForAppRules(appRules_, folder_);
  packetSchedule_ = RuleSaveSchedule::ForPacketRules(packetRules_, folder_);
  return result;
}

bool RuleFilesSession::ReloadAppRules(ReloadResult& result) {
  const std::string path = AppRuleFilePath(folder_);
  // A missing file is not an error: the live list keeps what it held and nothing is set aside.
  if (!FileExists(path)) return false;
  // The file is read into a separate list so that a failed read leaves the live rules untouched.
  AppRuleList loaded;
  if (!LoadAppRuleFile(path, loaded)) {
    SetAside(path, result);
    return false;
  }
  appRules_.Change([&](std::vector<AppRuleItem>& rules) { rules = loaded.Snapshot(); });
  // The upload comes after the live list is replaced, so the daemon receives what the list now
  // holds.
  UploadAppRules(appRules_, [this](pylo::ByteSpan block) { return link_.UploadAppRules(block); });
  return true;
}

bool RuleFilesSession::ReloadPacketRules(ReloadResult& result) {
  const std::string path = PacketRuleFilePath(folder_);
  if (!FileExists(path)) return false;
  PacketRuleList loaded;
  if (!LoadPacketRuleFile(path, loaded)) {
    SetAside(path, result);
    return false;
  }
  packetRules_.Change([&](std::vector<PacketRuleItem>& rules) { rules = loaded.Snapshot(); });
  UploadPacketRules(packetRules_,
                    [this](pylo::ByteSpan block) { return link_.UploadPacketRules(block); });
  return true;
}

void RuleFilesSession::SetAside(const std::string& path, ReloadResult& result) {
  // The suffix is the local time as year, month and day, a dash, then hour, minute and second.
  const std::string stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString();
  const std::string aside = path + ".refused-" + stamp;
  // When the rename fails, the file stays under its own name and is not listed in setAside.
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    qWarning("kest: the rule file %s could not be read and could not be set aside: %s",
             path.c_str(), std::strerror(errno));
    return;
  }
  qWarning("kest: the rule file %s could not be read; it is kept as %s", path.c_str(),
           aside.c_str());
  result.setAside.push_back(aside);
}

std::vector<std::string> RuleFilesSession::SaveIfDue(RuleSaveSchedule::Clock::time_point now) {
  std::vector<std::string> failed;
  const auto save = [&](RuleSaveSchedule& schedule, const std::string& path) {
    // The failure state before this attempt is compared with the state after it: a file already
    // failing last time is not reported again, and a file that just started failing is.
    const bool wasFailing = schedule.Failing();
    schedule.SaveIfDue(now);
    if (schedule.Failing() && !wasFailing) failed.push_back(path);
  };
  save(appSchedule_, AppRuleFilePath(folder_));
  save(packetSchedule_, PacketRuleFilePath(folder_));
  return failed;
}

bool RuleFilesSession::SaveAll() {
  // Both saves run before their results are combined, so a failed app-rule write does not skip the
  // packet-rule write.
  const bool appSaved = appSchedule_.SaveNow();
  const bool packetSaved = packetSchedule_.SaveNow();
  return appSaved && packetSaved;
}

}  // namespace kest
