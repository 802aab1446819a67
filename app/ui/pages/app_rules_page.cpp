/*
 * The application rule page, whose list rows match the rules in rules_ by index, path text and
 * mark. Changes go through rules_.Change, then the row is updated and Upload sends the rules on
 * through upload_. NewRule asks for a program and then for an answer in AppAccessDialog; Remember
 * records the answer, adds a row when the path has none and may open the rule editor.
 */
#include "app/ui/pages/app_rules_page.h"

#include <QListWidget>

#include "app/link/app_rule_answers.h"
#include "app/ui/editor/rule_dialog.h"
#include "app/ui/editor/rule_editor_frame.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/app_access_dialog.h"

namespace kest {

AppRulesPage::AppRulesPage(AppRuleList& rules, UploadCall upload, QWidget* parent)
    : RuleListPage(kAppRulesPage, QStringLiteral("AppRule"), parent),
      rules_(rules),
      upload_(std::move(upload)) {}

void AppRulesPage::Fill() {
  ClearRows();
  // One row per rule, in snapshot order, so row and rule indexes agree.
  for (const AppRuleItem& rule : rules_.Snapshot()) {
    AddRow(QString::fromStdString(rule.path), AppRuleMarked(rule));
  }
  UpdateMoveButtons();
}

void AppRulesPage::AppendRow(const std::string& path, bool marked) {
  AddRow(QString::fromStdString(path), marked);
  UpdateMoveButtons();
}

void AppRulesPage::NewRule() {
  // With no chooser set, or a cancelled or empty choice, nothing happens.
  if (!chooseProgram_) return;
  const std::optional<std::string> path = chooseProgram_(this);
  if (!path || path->empty()) return;
  AppAccessDialog access(QString::fromStdString(*path), this);
  access.exec();
  switch (access.GivenAnswer()) {
    case AppAccessDialog::Answer::kAllow:
      Remember(*path, true, false);
      break;
    case AppAccessDialog::Answer::kDeny:
      Remember(*path, false, false);
      break;
    case AppAccessDialog::Answer::kDetails:
      Remember(*path, true, true);
      break;
    case AppAccessDialog::Answer::kCancel:
      // Cancel makes no rule and touches no row.
      break;
  }
}

void AppRulesPage::Remember(const std::string& path, bool allow, bool details) {
  const bool made = RememberAppAnswer(rules_, allow, path, upload_);
  const QString text = QString::fromStdString(path);
  // The row is found by path and appended when missing, keeping rows and rules in the same order.
  int row = RowOfPath(text);
  if (row < 0) {
    AddRow(text, allow);
    row = List()->count() - 1;
    UpdateMoveButtons();
  }
  SetRowMark(row, allow);
  if (!made) {
    // The program had a rule already: only its action changed. The row and the daemon learn
    // of it now, rather than showing the old action until some later upload.
    Upload();
    if (details) ChangeRule(row);
    return;
  }
  if (details) EditNewRule(path);
}

int AppRulesPage::RowOfPath(const QString& path) const {
  for (int row = 0; row < List()->count(); ++row) {
    // The first row whose text equals the path; -1 when there is none.
    if (List()->item(row)->text() == path) return row;
  }
  return -1;
}

bool AppRulesPage::EditInDialog(AppRuleItem& rule) {
  RuleDialog dialog(this);
  RuleEditorFrame& frame = *dialog.Frame();
  // The editor works on a copy; the rule changes only when the dialog is accepted.
  frame.AppCopy() = rule;
  frame.ShowAppRule(false);
  if (dialog.exec() != QDialog::Accepted) return false;
  rule = frame.AppCopy();
  MakeDetailedAppRule(rule);
  return true;
}

void AppRulesPage::EditNewRule(const std::string& path) {
  // The rule is found by its path: a question answered while the editor is open may have
  // appended another rule behind it.
  std::optional<AppRuleItem> rule =
      rules_.Visit([&](const std::vector<AppRuleItem>& rules) -> std::optional<AppRuleItem> {
        const auto index = FindAppRule(rules, path);
        if (!index) return std::nullopt;
        return rules[*index];
      });
  // If the rule has gone meanwhile nothing is edited.
  if (!rule) return;
  const bool edited = EditInDialog(*rule);
  rules_.Change([&](std::vector<AppRuleItem>& rules) {
    const auto index = FindAppRule(rules, path);
    if (!index) return;
    if (edited) {
      rules[*index] = *rule;
    } else {
      // Cancelling the editor takes the new rule away again, so "详细设置" followed by cancel leaves
      // no rule.
      rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(*index));
    }
  });
  // Found again by path, for the same reason as the rule.
  const int row = RowOfPath(QString::fromStdString(path));
  if (edited) {
    SetRowMark(row, AppRuleMarked(*rule));
  } else {
    RemoveRow(row);
  }
  Upload();
}

void AppRulesPage::ChangeRule(int row) {
  std::optional<AppRuleItem> rule =
      rules_.Visit([row](const std::vector<AppRuleItem>& rules) -> std::optional<AppRuleItem> {
        // The row index is the rule index; an out-of-range row edits nothing.
        if (row < 0 || static_cast<std::size_t>(row) >= rules.size()) return std::nullopt;
        return rules[static_cast<std::size_t>(row)];
      });
  if (!rule || !EditInDialog(*rule)) return;
  // Rules are only ever appended while the editor is open, so the index still holds.
  rules_.Change([&](std::vector<AppRuleItem>& rules) {
    if (static_cast<std::size_t>(row) < rules.size()) rules[static_cast<std::size_t>(row)] = *rule;
  });
  SetRowMark(row, AppRuleMarked(*rule));
  Upload();
}

bool AppRulesPage::RemoveRule(int row) {
  return rules_.Change([row](std::vector<AppRuleItem>& rules) {
    // An out-of-range row removes nothing and gives false.
    if (row < 0 || static_cast<std::size_t>(row) >= rules.size()) return false;
    rules.erase(rules.begin() + row);
    return true;
  });
}

std::optional<std::size_t> AppRulesPage::MoveRule(int row, RuleMove move) {
  return rules_.Change(
      [&](std::vector<AppRuleItem>& rules) { return MoveAppRule(rules, row, move); });
}

std::optional<std::size_t> AppRulesPage::MoveTarget(int row, RuleMove move) const {
  return AppMoveTarget(rules_.Size(), row, move);
}

bool AppRulesPage::ApplyMark(int row, bool marked) {
  // The mark decides the rule outright: pass everything or block everything.
  return rules_.Change([&](std::vector<AppRuleItem>& rules) {
    if (row < 0 || static_cast<std::size_t>(row) >= rules.size()) return false;
    ApplyAppRuleMark(rules[static_cast<std::size_t>(row)], marked);
    return true;
  });
}

QString AppRulesPage::MemoOf(int row) const {
  return rules_.Visit([&](const std::vector<AppRuleItem>& rules) {
    // A row's memo is its rule's path; an out-of-range row gives an empty string.
    if (row < 0 || static_cast<std::size_t>(row) >= rules.size()) return QString();
    return QString::fromStdString(rules[static_cast<std::size_t>(row)].path);
  });
}

void AppRulesPage::Upload() { UploadAppRules(rules_, upload_); }

}  // namespace kest
