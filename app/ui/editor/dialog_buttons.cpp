/*
 * Builds a right-aligned OK/Cancel row for a dialog. OK is the default button and only calls onOk,
 * so the dialog accepts only if onOk does so. Cancel rejects. The returned layout has no parent
 * until the caller adds it to one.
 */
#include "app/ui/editor/dialog_buttons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace kest {

QHBoxLayout* MakeOkCancelRow(QDialog* dialog, const QString& okName, const QString& cancelName,
                             const std::function<void()>& onOk) {
  auto* ok = new QPushButton(QStringLiteral("确定"), dialog);
  ok->setObjectName(okName);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, onOk);
  auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
  cancel->setObjectName(cancelName);
  // Without auto-default, Enter in the dialog still goes to OK rather than to Cancel when Cancel
  // has focus.
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  return buttons;
}

}  // namespace kest
