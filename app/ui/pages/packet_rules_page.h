// Page 2: the packet rules, one row per rule name, marked while the rule is enabled. The list
// stays grouped by protocol (IP, ICMP, IGMP, TCP, UDP); moves stay within a group.
#pragma once

#include "app/link/rule_lists.h"
#include "app/link/rule_upload.h"
#include "app/ui/pages/rule_list_page.h"

namespace kest {

class PacketRulesPage : public RuleListPage {
 public:
  // `upload` sends the packet rule block to the daemon.
  PacketRulesPage(PacketRuleList& rules, UploadCall upload, QWidget* parent = nullptr);

  // Rows made anew from the list.
  void Fill();
  // The list grouped by protocol, the rows made anew and the same index selected again
  // (the row there may now be another rule).
  void RegroupPacketRules();

 private:
  void NewRule() override;
  void ChangeRule(int row) override;
  bool RemoveRule(int row) override;
  std::optional<std::size_t> MoveRule(int row, RuleMove move) override;
  std::optional<std::size_t> MoveTarget(int row, RuleMove move) const override;
  bool ApplyMark(int row, bool marked) override;
  QString MemoOf(int row) const override;
  void Upload() override;

  PacketRuleList& rules_;
  UploadCall upload_;
};

}  // namespace kest
