// "允许访问网络" (Form4): after "新建..." on the application rule page has chosen a program,
// asks what the new rule should do with it.
#pragma once

#include <QDialog>

class QLabel;

namespace kest {

class AppAccessDialog : public QDialog {
 public:
  enum class Answer {
    kAllow,    // "允许访问网络"
    kDeny,     // "禁止访问网络", Esc and the close box
    kDetails,  // "详细设置": allow, then open the rule in the rule editor
    kCancel,   // "取消": no rule
  };

  // The dialog translates itself from its language section, then shows `programPath`.
  explicit AppAccessDialog(const QString& programPath, QWidget* parent = nullptr);

  Answer GivenAnswer() const { return answer_; }

 public slots:
  // Esc and the close box end here: they count as "禁止访问网络".
  void reject() override;

 private:
  void BuildControls();
  void Finish(Answer answer);

  QLabel* file_ = nullptr;
  QLabel* icon_ = nullptr;
  Answer answer_ = Answer::kDeny;
};

}  // namespace kest
