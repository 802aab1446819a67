// The entry dialog "请输入": one address, mask or port for a list of the rule editor. It
// closes with OK only when the text passes the check of its mode.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "app/ui/editor/entry_check.h"

class QLineEdit;

namespace kest {

class InputDialog : public QDialog {
 public:
  // Shows a refusal; tests answer it without a modal box.
  using MessageShower =
      std::function<void(QWidget* parent, const QString& caption, const QString& text)>;

  explicit InputDialog(InputMode mode, QWidget* parent = nullptr);

  QString Text() const;
  QLineEdit* Edit() const { return edit_; }
  void SetMessageShower(MessageShower shower) { shower_ = std::move(shower); }

  // "确定": closes with OK when the text passes, else tells why and stays open.
  void Confirm();

 private:
  InputMode mode_;
  QLineEdit* edit_;
  MessageShower shower_;
};

}  // namespace kest
