// Page 1: the application rules, one row per program path, marked when the rule lets the
// program through. "新建..." picks a program and asks "允许访问网络" about it.
#pragma once

#include <optional>
#include <string>

#include "app/link/rule_lists.h"
#include "app/link/rule_upload.h"
#include "app/ui/editor/program_chooser.h"
#include "app/ui/pages/rule_list_page.h"

namespace kest {

class AppRulesPage : public RuleListPage {
 public:
  // `upload` sends the application rule block to the daemon.
  AppRulesPage(AppRuleList& rules, UploadCall upload, QWidget* parent = nullptr);

  // Rows made anew from the list.
  void Fill();
  // A rule added at the end of the list elsewhere (an answered question): its row.
  void AppendRow(const std::string& path, bool marked);
  // Where "新建..." gets its program from (a file dialog); tests answer without one.
  void SetProgramChooser(ProgramChooser chooser) { chooseProgram_ = std::move(chooser); }

 private:
  void NewRule() override;
  void ChangeRule(int row) override;
  bool RemoveRule(int row) override;
  std::optional<std::size_t> MoveRule(int row, RuleMove move) override;
  std::optional<std::size_t> MoveTarget(int row, RuleMove move) const override;
  bool ApplyMark(int row, bool marked) override;
  QString MemoOf(int row) const override;
  void Upload() override;

  // Form4's answer for `path`: a new rule (or the program's rule changed), its row showing
  // `allow`, and with `details` the rule opened in the rule editor.
  void Remember(const std::string& path, bool allow, bool details);
  int RowOfPath(const QString& path) const;
  // "详细设置": the new rule for `path` in the rule editor; Cancel takes it away again.
  void EditNewRule(const std::string& path);
  // Runs the rule editor on `rule`; true on OK, with the edited rule made detailed.
  bool EditInDialog(AppRuleItem& rule);

  AppRuleList& rules_;
  UploadCall upload_;
  ProgramChooser chooseProgram_ = ChooseProgramFile;
};

}  // namespace kest
