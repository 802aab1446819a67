/*
 * Builds the sharing dialog for one folder from a ShareDialogSetup and keeps its controls in line
 * with what may be changed. Fill loads the fields from the current share, works out editable_ from
 * the usershare support and the share's origin, and shows why editing is impossible when it is.
 * SharedChanged enables the share's own fields only while editing is allowed and sharing is
 * chosen. Confirm turns the controls into a request, or into none for not shared, passes it to the
 * setup's apply function, and closes only when that succeeded.
 */
#include "app/ui/pages/share_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/lang/form_translation.h"
#include "app/lang/language.h"
#include "app/ui/pages/page_frame.h"

namespace kest {

ShareDialog::ShareDialog(ShareDialogSetup setup, QWidget* parent)
    : QDialog(parent),
      setup_(std::move(setup)),
      notShared_(new QRadioButton(Text("不共享此文件夹"), this)),
      shared_(new QRadioButton(Text("共享此文件夹"), this)),
      name_(new QLineEdit(this)),
      comment_(new QLineEdit(this)),
      writable_(new QCheckBox(Text("允许网络用户更改我的文件"), this)),
      guests_(new QCheckBox(Text("允许来宾访问"), this)),
      message_(new QLabel(this)),
      ok_(new QPushButton(Text("确定"), this)) {
  setObjectName(QStringLiteral("ShareDialog"));
  setWindowTitle(Text("共享文件夹"));
  auto* layout = new QVBoxLayout(this);
  // Shown with native separators and selectable by mouse, so the path can be copied but not
  // edited.
  auto* folder = new QLabel(QDir::toNativeSeparators(setup_.folder), this);
  folder->setObjectName(QStringLiteral("ShareFolder"));
  folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(folder);
  notShared_->setObjectName(QStringLiteral("NotShared"));
  shared_->setObjectName(QStringLiteral("Shared"));
  layout->addWidget(notShared_);
  layout->addWidget(shared_);
  auto* form = new QFormLayout;
  auto* nameLabel = new QLabel(Text("共享名:"), this);
  nameLabel->setObjectName(QStringLiteral("ShareNameLabel"));
  auto* commentLabel = new QLabel(Text("注释:"), this);
  commentLabel->setObjectName(QStringLiteral("ShareCommentLabel"));
  name_->setObjectName(QStringLiteral("ShareName"));
  comment_->setObjectName(QStringLiteral("ShareComment"));
  form->addRow(nameLabel, name_);
  form->addRow(commentLabel, comment_);
  layout->addLayout(form);
  writable_->setObjectName(QStringLiteral("ShareWritable"));
  guests_->setObjectName(QStringLiteral("ShareGuests"));
  layout->addWidget(writable_);
  layout->addWidget(guests_);
  message_->setObjectName(QStringLiteral("ShareMessage"));
  message_->setWordWrap(true);
  layout->addWidget(message_);
  auto* buttons = new QDialogButtonBox(this);
  ok_->setObjectName(QStringLiteral("OkButton"));
  auto* cancel = new QPushButton(Text("取消"), this);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  buttons->addButton(ok_, QDialogButtonBox::AcceptRole);
  buttons->addButton(cancel, QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  // OK runs Confirm instead of accept, so a failed apply keeps the dialog open with its message.
  connect(ok_, &QPushButton::clicked, this, &ShareDialog::Confirm);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(shared_, &QRadioButton::toggled, this, &ShareDialog::SharedChanged);
  Fill();
  TranslateForm(this);
}

void ShareDialog::Fill() {
  const std::optional<LocalShare>& share = setup_.current;
  // A new share is named after its folder; Samba judges the name when it is given.
  name_->setText(share ? QString::fromStdString(share->name) : QDir(setup_.folder).dirName());
  // With no current share, the comment and both boxes keep their empty, unticked defaults.
  if (share) {
    comment_->setText(QString::fromStdString(share->comment));
    writable_->setChecked(share->writable);
    guests_->setChecked(share->guestsAllowed);
  }
  // "添加" is asked for to share: a folder without a share starts as to be shared.
  shared_->setChecked(true);
  // Ticking shared_ above already ran SharedChanged through toggled while editable_ was still
  // false. For example, ready support with a share whose usershare flag is false gives false, and
  // ready support with no share gives true.
  editable_ = setup_.support.state == UsershareState::kReady && !(share && !share->usershare);
  // A support problem is reported in preference to the smb.conf note; only one message is shown.
  if (setup_.support.state != UsershareState::kReady) {
    ShowMessage(TranslateText(QString::fromStdString(UsershareProblemText(setup_.support))));
  } else if (share && !share->usershare) {
    ShowMessage(TranslateText(Text("此文件夹由 Samba 的配置文件共享，请在 smb.conf 中修改。")));
  }
  // Only the choice and OK are switched here; Cancel stays usable so a read-only dialog can still
  // be closed.
  for (QWidget* control : std::initializer_list<QWidget*>{notShared_, shared_, ok_}) {
    control->setEnabled(editable_);
  }
  // The share's own fields follow the choice.
  SharedChanged();
}

void ShareDialog::SharedChanged() {
  const bool on = editable_ && shared_->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{name_, comment_, writable_, guests_}) {
    control->setEnabled(on);
  }
}

void ShareDialog::ShowMessage(const QString& text) { message_->setText(text); }

void ShareDialog::Confirm() {
  // Confirm is public, so it checks again: nothing happens when the dialog may not edit or has no
  // apply function.
  if (!editable_ || !setup_.apply) return;
  std::optional<UsershareRequest> wanted;
  if (shared_->isChecked()) {
    // Not shared leaves wanted empty, which asks apply to stop sharing the folder.
    wanted = UsershareRequest{name_->text().toStdString(), setup_.folder.toStdString(),
                              comment_->text().toStdString(), writable_->isChecked(),
                              guests_->isChecked()};
  }
  const ToolResult result = setup_.apply(wanted);
  if (!result.ok) {
    // The failure text is translated and shown, and the dialog stays open so the answer can be
    // changed and tried again.
    ShowMessage(TranslateText(QString::fromStdString(result.message)));
    return;
  }
  accept();
}

}  // namespace kest
