#include "app/ui/controllers/link_session.h"

#include "app/link/rule_upload.h"

namespace kest {

LinkSession::LinkSession(Parts parts) : parts_(std::move(parts)) {}

bool LinkSession::Tick() {
  DriverLink& link = parts_.link;
  if (parts_.socketPath.empty() || link.IsOpen()) return false;
  if (++ticksSinceTry_ < kReconnectTicks) return false;
  ticksSinceTry_ = 0;
  if (!link.Connect(parts_.socketPath)) return false;
  UploadAppRules(parts_.appRules, [&](pylo::ByteSpan block) { return link.UploadAppRules(block); });
  UploadPacketRules(parts_.packetRules,
                    [&](pylo::ByteSpan block) { return link.UploadPacketRules(block); });
  link.SetFilterMode(parts_.filterMode());
  return true;
}

void LinkSession::End() {
  if (ended_) return;
  ended_ = true;
  DriverLink& link = parts_.link;
  link.SetFilterMode(0);
  // Questions fetched but left unanswered would hold their programs for good; with filtering
  // off they pass like everything else.
  link.AnswerAllQueries();
  link.CloseDriver();
  parts_.ruleFiles.SaveAll();
  parts_.appRules.Clear();
  parts_.packetRules.Clear();
}

}  // namespace kest
