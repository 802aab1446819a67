/*
 * Connects the shared rule-list page to the packet rule list, with row index i standing for rule
 * i. Each hook reads the list through Visit or edits it through Change. New and changed rules come
 * from a RuleDialog. After one, the list is regrouped, the rows are rebuilt and the block is
 * uploaded. Marks, moves and deletions are driven by the base class, which calls Upload itself
 * once they succeed. Each hook that indexes the list directly checks the row against the list's
 * current size first, so a stale row gives nothing instead of an access.
 */
#include "app/ui/pages/packet_rules_page.h"

#include "app/lang/language.h"
#include "app/ui/editor/rule_dialog.h"
#include "app/ui/editor/rule_editor_frame.h"
#include "app/ui/page_table.h"

namespace kest {

PacketRulesPage::PacketRulesPage(PacketRuleList& rules, UploadCall upload, QWidget* parent)
    : RuleListPage(kPacketRulesPage, QStringLiteral("PacketRule"), parent),
      rules_(rules),
      upload_(std::move(upload)) {}

// ClearRows already refreshed the move buttons, but against an empty list, so they are refreshed
// again once the rows exist.
void PacketRulesPage::Fill() {
  ClearRows();
  for (const PacketRuleItem& rule : rules_.Snapshot()) {
    AddRow(QString::fromStdString(rule.name), PacketRuleMarked(rule));
  }
  UpdateMoveButtons();
}

// The index is taken before the regroup and put back after it, so it may now point at another
// rule. SelectRow blocks list signals, and the memo that ClearRows emptied is not refilled.
void PacketRulesPage::RegroupPacketRules() {
  const int selected = SelectedRow();
  rules_.Change([](std::vector<PacketRuleItem>& rules) { GroupByProtocol(rules); });
  Fill();
  if (selected >= 0) SelectRow(selected);
}

void PacketRulesPage::NewRule() {
  RuleDialog dialog(this);
  RuleEditorFrame& frame = *dialog.Frame();
  frame.ShowPacketRule(true);
  if (dialog.exec() != QDialog::Accepted) return;
  PacketRuleItem rule = frame.PacketCopy();
  // The id is chosen inside the same Change call that appends the rule, so it is judged against
  // the list exactly as it stands then.
  rules_.Change([&](std::vector<PacketRuleItem>& rules) {
    rule.rule.ruleId = UnusedPacketRuleId(rules);
    rules.push_back(std::move(rule));
  });
  // The new rule is appended at the end and then moved into its protocol group by the regroup.
  RegroupPacketRules();
  Upload();
}

void PacketRulesPage::ChangeRule(int row) {
  // The rule is copied out, so the dialog edits a copy and the list stays untouched if the dialog
  // is cancelled.
  std::optional<PacketRuleItem> rule = rules_.Visit(
      [row](const std::vector<PacketRuleItem>& rules) -> std::optional<PacketRuleItem> {
        if (row < 0 || static_cast<std::size_t>(row) >= rules.size()) return std::nullopt;
        return rules[static_cast<std::size_t>(row)];
      });
  if (!rule) return;
  RuleDialog dialog(this);
  RuleEditorFrame& frame = *dialog.Frame();
  frame.PacketCopy() = *rule;
  frame.ShowPacketRule(false);
  if (dialog.exec() != QDialog::Accepted) return;
  // The index is checked again before writing back, since the dialog ran its own event loop
  // between the read and this write.
  rules_.Change([&](std::vector<PacketRuleItem>& rules) {
    if (static_cast<std::size_t>(row) < rules.size()) {
      rules[static_cast<std::size_t>(row)] = frame.PacketCopy();
    }
  });
  RegroupPacketRules();
  Upload();
}

// False for a row outside the list, which makes DeleteSelected leave the rows and the daemon
// alone.
bool PacketRulesPage::RemoveRule(int row) {
  return rules_.Change([row](std::vector<PacketRuleItem>& rules) {
    if (row < 0 || static_cast<std::size_t>(row) >= rules.size()) return false;
    rules.erase(rules.begin() + row);
    return true;
  });
}

std::optional<std::size_t> PacketRulesPage::MoveRule(int row, RuleMove move) {
  return rules_.Change(
      [&](std::vector<PacketRuleItem>& rules) { return MovePacketRule(rules, row, move); });
}

std::optional<std::size_t> PacketRulesPage::MoveTarget(int row, RuleMove move) const {
  return rules_.Visit(
      [&](const std::vector<PacketRuleItem>& rules) { return PacketMoveTarget(rules, row, move); });
}

// Out-of-range rows return false, so ListClicked skips the upload.
bool PacketRulesPage::ApplyMark(int row, bool marked) {
  return rules_.Change([&](std::vector<PacketRuleItem>& rules) {
    if (row < 0 || static_cast<std::size_t>(row) >= rules.size()) return false;
    ApplyPacketRuleMark(rules[static_cast<std::size_t>(row)], marked);
    return true;
  });
}

// Two lines: the rule's description, then its protocol name followed by the translated word for
// protocol. A row outside the list gives an empty memo.
QString PacketRulesPage::MemoOf(int row) const {
  return rules_.Visit([&](const std::vector<PacketRuleItem>& rules) {
    if (row < 0 || static_cast<std::size_t>(row) >= rules.size()) return QString();
    const PacketRuleItem& rule = rules[static_cast<std::size_t>(row)];
    const std::uint32_t protocol = rule.rule.protocol;
    return QString::fromStdString(rule.description) + "\n" +
           QString::fromStdString(ProtocolName(protocol)) + TranslateText(Text("协议"));
  });
}

// Sends the whole list, not just the rule that changed.
void PacketRulesPage::Upload() { UploadPacketRules(rules_, upload_); }

}  // namespace kest
