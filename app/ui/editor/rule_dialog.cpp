/*
 * A modal dialog holding one RuleEditorFrame in a styled panel above an OK/Cancel row. OK makes
 * the frame store the rule of whichever mode it was last shown in and then accepts. Cancel calls
 * no store of its own.
 */
#include "app/ui/editor/rule_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/lang/form_translation.h"
#include "app/ui/editor/dialog_buttons.h"
#include "app/ui/editor/rule_editor_frame.h"

namespace kest {

RuleDialog::RuleDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("RuleD"));
  setWindowTitle(QStringLiteral("规则编辑"));
  setModal(true);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameShape(QFrame::StyledPanel);
  frame_ = new RuleEditorFrame(panel);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(frame_);

  QHBoxLayout* buttons = MakeOkCancelRow(this, QStringLiteral("okButton"),
                                         QStringLiteral("cancelButton"), [this] { Confirm(); });
  auto* layout = new QVBoxLayout(this);
  // Stretch 1 gives the panel all the height the button row does not need.
  layout->addWidget(panel, 1);
  layout->addLayout(buttons);
  resize(660, 580);

  TranslateForm(this);
}

RuleEditorFrame* RuleDialog::Frame() const { return frame_; }

void RuleDialog::Confirm() {
  // The mode comes from the last ShowPacketRule or ShowAppRule, so the caller must show a rule
  // before running the dialog for the right store to run.
  if (frame_->ApplicationMode()) {
    frame_->StoreAppRule();
  } else {
    frame_->StorePacketRule();
  }
  // Nothing here checks the stored rule; OK always closes the dialog with acceptance.
  accept();
}

}  // namespace kest
