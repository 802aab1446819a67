// The daemon's link over a run of the program: a link that was lost is tried again every few
// ticks, and a daemon found again gets back the rules and the level's filter mode, since one
// that started anew holds no rules and filters nothing. At exit filtering goes off, questions
// fetched and left unanswered are let go, the link closes and both rule files are written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/link/driver_link.h"
#include "app/link/rule_lists.h"
#include "app/ui/controllers/rule_files_session.h"

namespace kest {

class LinkSession {
 public:
  // Ticks of the one-second monitor timer between two tries.
  static constexpr int kReconnectTicks = 3;

  struct Parts {
    DriverLink& link;
    std::string socketPath;  // empty: never reconnect
    AppRuleList& appRules;
    PacketRuleList& packetRules;
    RuleFilesSession& ruleFiles;
    std::function<std::uint32_t()> filterMode;  // the level's mode, read at each reconnect
  };
  explicit LinkSession(Parts parts);

  // The one-second tick. True when this tick found the daemon again.
  bool Tick();

  // The exit, once; the prompts must have stopped before it. The lists are emptied after
  // they are saved.
  void End();

 private:
  Parts parts_;
  int ticksSinceTry_ = 0;
  bool ended_ = false;
};

}  // namespace kest
