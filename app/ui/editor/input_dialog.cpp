/*
 * A modal, fixed-size dialog with one line edit whose key presses pass through a KeyFilter with
 * the dot allowed. OK runs Confirm, which asks EntryProblem about the text for the dialog's mode.
 * It then either accepts, or shows the translated problem through a replaceable shower and stays
 * open. AskEntry runs the dialog and returns the text only when it was accepted.
 */
#include "app/ui/editor/input_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/lang/form_translation.h"
#include "app/lang/language.h"
#include "app/ui/editor/dialog_buttons.h"
#include "app/ui/editor/entry_asker.h"
#include "app/ui/editor/key_filter.h"

namespace kest {
namespace {

// The default shower: a plain information box with a single OK button.
void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox::information(parent, caption, text, QMessageBox::Ok);
}

}  // namespace

InputDialog::InputDialog(InputMode mode, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      mode_(mode),
      shower_(ShowMessageBox) {
  setObjectName(QStringLiteral("InputD"));
  setWindowTitle(QStringLiteral("请输入"));
  setModal(true);

  auto* label = new QLabel(QStringLiteral("请输入"), this);
  label->setObjectName(QStringLiteral("Label1"));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("Edit1"));
  edit_->setMinimumWidth(200);
  KeyFilter::Install(edit_, true);
  label->setBuddy(edit_);

  QHBoxLayout* buttons = MakeOkCancelRow(this, QStringLiteral("OKBtn"), QStringLiteral("CancelBtn"),
                                         [this] { Confirm(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(edit_);
  layout->addLayout(buttons);
  // SetFixedSize pins the dialog to its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  TranslateForm(this);
}

QString InputDialog::Text() const { return edit_->text(); }

void InputDialog::Confirm() {
  // EntryProblem gives no value for acceptable text, and otherwise gives the untranslated reason
  // shown below.
  const std::optional<std::string> problem = EntryProblem(mode_, edit_->text().toStdString());
  if (!problem) {
    accept();
    return;
  }
  shower_(this, TranslateText(QStringLiteral("提示")),
          TranslateText(QString::fromStdString(*problem)));
  // The dialog stays open with the text kept, so the user can correct it and press OK again.
  edit_->setFocus();
}

std::optional<QString> AskEntry(QWidget* parent, InputMode mode) {
  InputDialog dialog(mode, parent);
  // Cancel, Escape or the close button all end without acceptance, and the caller gets no value;
  // the text is read before the dialog on the stack is destroyed.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Text();
}

}  // namespace kest
