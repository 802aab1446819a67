// What pages 1 and 2 share: a check list whose row i stands for rule i of the page's list,
// the buttons "新建...", "修改", "删除", "上移", "下移" and a memo under the list. A click on
// a row applies the row's mark to its rule; every change is uploaded at once.
#pragma once

#include <cstddef>
#include <optional>

#include "app/link/rule_list_edits.h"
#include "app/ui/pages/page_frame.h"

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace kest {

class RuleListPage : public PageFrame {
 public:
  QListWidget* List() const { return list_; }
  QPlainTextEdit* Memo() const { return memo_; }

 protected:
  // `prefix` names the page's controls: "AppRule" or "PacketRule" + "List", "New", ...
  RuleListPage(int page, const QString& prefix, QWidget* parent);

  // What each page does with its own list.
  virtual void NewRule() = 0;
  virtual void ChangeRule(int row) = 0;
  // Releases rule `row` and takes it out of the list; false when there is no such rule.
  virtual bool RemoveRule(int row) = 0;
  // Moves rule `row` one place when allowed; its new index.
  virtual std::optional<std::size_t> MoveRule(int row, RuleMove move) = 0;
  virtual std::optional<std::size_t> MoveTarget(int row, RuleMove move) const = 0;
  // The row's mark goes into its rule; true when the rule was there.
  virtual bool ApplyMark(int row, bool marked) = 0;
  virtual QString MemoOf(int row) const = 0;
  virtual void Upload() = 0;

  // Rows, changed without running the list click.
  QListWidgetItem* AddRow(const QString& text, bool marked);
  void SetRowMark(int row, bool marked);
  void ClearRows();
  void RemoveRow(int row);
  void SelectRow(int row);
  int SelectedRow() const;
  // "上移" and "下移" for the selected row.
  void UpdateMoveButtons();

 private:
  void ListClicked(QListWidgetItem* item);
  void SelectionChanged(int row);
  void DeleteSelected();
  void MoveSelected(RuleMove move);
  bool AskToDelete();

  QListWidget* list_;
  QPlainTextEdit* memo_;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
};

}  // namespace kest
