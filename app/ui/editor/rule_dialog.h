// The dialog "规则编辑": one rule editor frame between "确定" and "取消". The caller copies a
// rule into the frame's working copy, shows it, runs the dialog and on OK copies it back.
#pragma once

#include <QDialog>

class QPushButton;

namespace kest {

class RuleEditorFrame;

class RuleDialog : public QDialog {
 public:
  explicit RuleDialog(QWidget* parent = nullptr);

  RuleEditorFrame* Frame() const;

 private:
  // "确定": the frame stores the rule of its mode, then the dialog closes with OK.
  void Confirm();

  RuleEditorFrame* frame_ = nullptr;
};

}  // namespace kest
