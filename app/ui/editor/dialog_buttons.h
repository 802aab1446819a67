// The "确定" and "取消" row of the editor's dialogs: OK is the default button and runs the
// dialog's own check, Cancel (and Esc) rejects.
#pragma once

#include <QString>
#include <functional>

class QDialog;
class QHBoxLayout;

namespace kest {

QHBoxLayout* MakeOkCancelRow(QDialog* dialog, const QString& okName, const QString& cancelName,
                             const std::function<void()>& onOk);

}  // namespace kest
