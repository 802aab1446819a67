/*
 * Builds the modal question asked about one program: its path and icon above four answer buttons.
 * Every button, Esc and the close box end in Finish, which stores the answer and closes the
 * dialog, so the caller reads GivenAnswer after exec returns.
 */
#include "app/ui/pages/app_access_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/lang/form_translation.h"
#include "app/ui/pages/page_frame.h"
#include "app/ui/prompts/notify_dialog.h"

namespace kest {
namespace {

constexpr int kIconSize = 32;

}  // namespace

AppAccessDialog::AppAccessDialog(const QString& programPath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(Text("允许访问网络"));
  setModal(true);
  BuildControls();
  // Translation runs once the controls exist and before the path is set, so it cannot overwrite
  // the path.
  TranslateForm(this);
  // The label's design-time text gives way to the program it asks about.
  file_->setText(programPath);
  const QIcon programIcon = ProgramIcon(programPath);
  // With no icon for the program the 32-pixel space stays blank.
  if (!programIcon.isNull()) icon_->setPixmap(programIcon.pixmap(kIconSize, kIconSize));
}

void AppAccessDialog::BuildControls() {
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("FileFrame"));
  frame->setFrameShape(QFrame::StyledPanel);
  icon_ = new QLabel(frame);
  icon_->setObjectName(QStringLiteral("ProgramIcon"));
  icon_->setFixedSize(kIconSize, kIconSize);
  file_ = new QLabel(Text("文件："), frame);
  file_->setObjectName(QStringLiteral("FileLabel"));
  file_->setTextFormat(Qt::PlainText);  // a path is shown as it is, never as markup
  file_->setWordWrap(true);
  file_->setMinimumWidth(300);
  auto* frameLayout = new QHBoxLayout(frame);
  frameLayout->addWidget(icon_, 0, Qt::AlignTop);
  frameLayout->addWidget(file_, 1);

  // Buttons are made without auto-default, so Enter reaches only the allow button set below; each
  // click carries its own answer.
  const auto button = [this](const char* name, std::string_view text, Answer answer) {
    auto* made = new QPushButton(Text(text), this);
    made->setObjectName(QString::fromLatin1(name));
    made->setAutoDefault(false);
    connect(made, &QPushButton::clicked, this, [this, answer] { Finish(answer); });
    return made;
  };
  QPushButton* allow = button("AllowBtn", "允许访问网络", Answer::kAllow);
  allow->setDefault(true);
  allow->setAutoDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(allow);
  buttons->addWidget(button("DenyBtn", "禁止访问网络", Answer::kDeny));
  buttons->addWidget(button("DetailBtn", "详细设置", Answer::kDetails));
  buttons->addWidget(button("CancelBtn", "取消", Answer::kCancel));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addLayout(buttons);
}

void AppAccessDialog::Finish(Answer answer) {
  answer_ = answer;
  // Allow and details accept; deny and cancel reject, so exec's result alone cannot tell deny from
  // cancel.
  done(answer == Answer::kAllow || answer == Answer::kDetails ? Accepted : Rejected);
}

// Esc and the close box record kDeny and close as rejected.
void AppAccessDialog::reject() { Finish(Answer::kDeny); }

}  // namespace kest
