#include "app/ui/pages/app_rules_page.h"

#include <QListWidget>

#include "app/link/app_rule_answers.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/app_access_dialog.h"
#include "app/ui/rule_marks.h"

namespace kest {

AppRulesPage::AppRulesPage(AppRuleList& rules, UploadCall upload, QWidget* parent)
    : RuleListPage(kAppRulesPage, QStringLiteral("AppRule"), parent),
      rules_(rules),
      upload_(std::move(upload)) {}

void AppRulesPage::Fill() {
  ClearRows();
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
  if (!chooseProgram_) return;
  const std::optional<std::string> path = chooseProgram_(this);
  if (!path || path->empty()) return;
  AppAccessDialog access(QString::fromStdString(*path), this);
  access.exec();
  switch (access.GivenAnswer()) {
    case AppAccessDialog::Answer::kAllow:
      RememberNewRule(*path, true);
      break;
    case AppAccessDialog::Answer::kDeny:
      RememberNewRule(*path, false);
      break;
    case AppAccessDialog::Answer::kDetails:
      RememberNewRule(*path, true);
      break;
    case AppAccessDialog::Answer::kCancel:
      break;
  }
}

int AppRulesPage::RememberNewRule(const std::string& path, bool allow) {
  // A path that has a rule already only has that rule's action set, in memory; its row keeps
  // its old mark until the rule is next uploaded or clicked.
  if (!RememberAppAnswer(rules_, allow, path, upload_)) return -1;
  const QString text = QString::fromStdString(path);
  int row = RowOfPath(text);
  if (row < 0) {
    AddRow(text, allow);
    row = List()->count() - 1;
  }
  SetRowMark(row, allow);
  UpdateMoveButtons();
  return row;
}

int AppRulesPage::RowOfPath(const QString& path) const {
  for (int row = 0; row < List()->count(); ++row) {
    if (List()->item(row)->text() == path) return row;
  }
  return -1;
}

void AppRulesPage::ChangeRule(int) {}

bool AppRulesPage::RemoveRule(int row) {
  return rules_.Change([row](std::vector<AppRuleItem>& rules) {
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
    if (row < 0 || static_cast<std::size_t>(row) >= rules.size()) return QString();
    return QString::fromStdString(rules[static_cast<std::size_t>(row)].path);
  });
}

void AppRulesPage::Upload() { UploadAppRules(rules_, upload_); }

}  // namespace kest
