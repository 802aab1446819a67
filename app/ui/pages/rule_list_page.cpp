/*
 * Builds the check list, button column and memo shared by the rule pages, and routes their events
 * to the subclass hooks so that row i stays paired with rule i. Every change the code makes to the
 * rows is done under a QSignalBlocker, so only user actions reach ListClicked and
 * SelectionChanged. Those apply the row's mark to its rule, upload when the rule was found, and
 * refresh the memo. UpdateMoveButtons runs after each row change, so up and down are enabled only
 * where MoveTarget names a place.
 */
#include "app/ui/pages/rule_list_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/lang/language.h"

namespace kest {

RuleListPage::RuleListPage(int page, const QString& prefix, QWidget* parent)
    : PageFrame(page, parent) {
  auto* caption = new QLabel(Text("规则(按照它们的顺序起作用):"), this);
  caption->setObjectName(prefix + "ListCaption");
  Content()->addWidget(caption);

  auto* row = new QHBoxLayout;
  list_ = new QListWidget(this);
  list_->setObjectName(prefix + "List");
  row->addWidget(list_, 1);
  auto* buttons = new QVBoxLayout;
  const auto button = [&](const char* name, std::string_view text) {
    auto* made = new QPushButton(Text(text), this);
    made->setObjectName(prefix + name);
    buttons->addWidget(made);
    return made;
  };
  connect(button("New", "新建..."), &QPushButton::clicked, this, [this] { NewRule(); });
  connect(button("Change", "修改"), &QPushButton::clicked, this, [this] {
    if (const int row = SelectedRow(); row >= 0) ChangeRule(row);
  });
  connect(button("Delete", "删除"), &QPushButton::clicked, this, &RuleListPage::DeleteSelected);
  up_ = button("Up", "上移");
  down_ = button("Down", "下移");
  connect(up_, &QPushButton::clicked, this, [this] { MoveSelected(RuleMove::kUp); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveSelected(RuleMove::kDown); });
  // Both start disabled because no row is selected yet.
  up_->setEnabled(false);
  down_->setEnabled(false);
  buttons->addStretch(1);
  row->addLayout(buttons);
  Content()->addLayout(row, 1);

  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(prefix + "Memo");
  memo_->setReadOnly(true);
  memo_->setMaximumHeight(56);
  Content()->addWidget(memo_);

  // A check box toggled from the keyboard counts as a click on its row, so that what the
  // row shows is always what the daemon has.
  connect(list_, &QListWidget::itemChanged, this, &RuleListPage::ListClicked);
  // A click that toggles a check box emits both itemChanged and itemClicked, so the handler can
  // run twice with the same mark.
  connect(list_, &QListWidget::itemClicked, this, &RuleListPage::ListClicked);
  connect(list_, &QListWidget::currentRowChanged, this, &RuleListPage::SelectionChanged);
}

QListWidgetItem* RuleListPage::AddRow(const QString& text, bool marked) {
  // Blocked so that adding a checked row is not taken for a user toggling it.
  const QSignalBlocker blocker(list_);
  auto* item = new QListWidgetItem(text, list_);
  // Without ItemIsEditable the rule name cannot be edited in place.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
  return item;
}

void RuleListPage::SetRowMark(int row, bool marked) {
  QListWidgetItem* item = list_->item(row);
  if (!item) return;
  const QSignalBlocker blocker(list_);
  item->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
}

void RuleListPage::ClearRows() {
  {
    const QSignalBlocker blocker(list_);
    list_->clear();
  }
  memo_->clear();  // it spoke of a row that is gone
  UpdateMoveButtons();
}

void RuleListPage::RemoveRow(int row) {
  {
    const QSignalBlocker blocker(list_);
    // takeItem hands ownership back, so the item is deleted here. A row out of range gives null,
    // and deleting null does nothing.
    delete list_->takeItem(row);
  }
  UpdateMoveButtons();
}

void RuleListPage::SelectRow(int row) {
  {
    const QSignalBlocker blocker(list_);
    // SelectRow(-1) leaves the list with no current row.
    list_->setCurrentRow(row);
  }
  UpdateMoveButtons();
}

int RuleListPage::SelectedRow() const {
  const QListWidgetItem* item = list_->currentItem();
  // A current item that is not selected counts as no selection and gives -1.
  return item && item->isSelected() ? list_->row(item) : -1;
}

void RuleListPage::UpdateMoveButtons() {
  const int row = SelectedRow();
  // MoveTarget is asked even for -1; the buttons follow whatever it answers.
  up_->setEnabled(MoveTarget(row, RuleMove::kUp).has_value());
  down_->setEnabled(MoveTarget(row, RuleMove::kDown).has_value());
}

void RuleListPage::ListClicked(QListWidgetItem* item) {
  if (!item) return;
  const int row = list_->row(item);
  UpdateMoveButtons();
  // The mark is read from the check box as it is now, so both a toggle and a plain click send the
  // row's present state.
  const bool found = ApplyMark(row, item->checkState() == Qt::Checked);
  if (found) Upload();
  memo_->setPlainText(MemoOf(row));
}

void RuleListPage::SelectionChanged(int row) {
  UpdateMoveButtons();
  if (row >= 0) memo_->setPlainText(MemoOf(row));
}

bool RuleListPage::AskToDelete() {
  QMessageBox box(QMessageBox::Question, TranslateText(Text("删除")),
                  TranslateText(Text("真的要删除该条规则吗？")),
                  QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("DeleteQuestion"));
  // Cancel is the default, so pressing Enter does not delete.
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

void RuleListPage::DeleteSelected() {
  const int row = SelectedRow();
  if (row < 0 || !AskToDelete()) return;
  // When the rule is not found, the rows stay as they were and nothing is uploaded.
  if (!RemoveRule(row)) return;
  RemoveRow(row);
  SelectRow(-1);
  memo_->clear();
  Upload();
}

// With no selection, row is -1 and the outcome rests on MoveRule.
void RuleListPage::MoveSelected(RuleMove move) {
  const int row = SelectedRow();
  const std::optional<std::size_t> moved = MoveRule(row, move);
  if (!moved) return;
  // The rule's new index. For example, moving row 3 up gives 2, and rows 3 and 2 then swap texts
  // and marks.
  const int other = static_cast<int>(*moved);
  {
    // The two rows trade texts and marks, as their rules traded places.
    const QSignalBlocker blocker(list_);
    QListWidgetItem* mine = list_->item(row);
    QListWidgetItem* theirs = list_->item(other);
    const QString text = mine->text();
    const Qt::CheckState mark = mine->checkState();
    mine->setText(theirs->text());
    mine->setCheckState(theirs->checkState());
    theirs->setText(text);
    theirs->setCheckState(mark);
  }
  // Running ListClicked on the moved row applies its mark to the rule at its new index, uploads
  // the reordered list when that rule is found, and shows its memo.
  SelectRow(other);
  ListClicked(list_->item(other));
}

}  // namespace kest
