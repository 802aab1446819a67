// The two rule files over a run of the program: loaded and uploaded at start-up, written soon
// after each change, and written once more at exit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/link/driver_link.h"
#include "app/link/rule_lists.h"
#include "app/link/rule_save_schedule.h"

namespace kest {

class RuleFilesSession {
 public:
  RuleFilesSession(std::string programFolder, AppRuleList& appRules, PacketRuleList& packetRules,
                   DriverLink& link);

  struct ReloadResult {
    bool appRulesLoaded = false;
    bool packetRulesLoaded = false;
    // Files that were there but refused, moved aside under these names so that the exit's
    // save cannot overwrite rules the user may still want back.
    std::vector<std::string> setAside;
  };

  // Filter mode 1, then each file that exists replaces its list and is uploaded.
  ReloadResult Reload();

  // From a one-second timer: writes a list's file once its changes have settled. Gives the
  // files that could not be written where the last attempt before this one could, so that a
  // failure is told once, not every second.
  std::vector<std::string> SaveIfDue(RuleSaveSchedule::Clock::time_point now);
  // The exit: both files are written whatever changed. True when both were.
  bool SaveAll();

 private:
  bool ReloadAppRules(ReloadResult& result);
  bool ReloadPacketRules(ReloadResult& result);
  void SetAside(const std::string& path, ReloadResult& result);

  std::string folder_;
  AppRuleList& appRules_;
  PacketRuleList& packetRules_;
  DriverLink& link_;
  RuleSaveSchedule appSchedule_;
  RuleSaveSchedule packetSchedule_;
};

}  // namespace kest
