// The sharing dialog of a folder: not shared, or shared under a name with a comment, read only
// or writable, guests allowed or not. What the answer does is the page's; the dialog shows the
// answer's message and stays open when it failed.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "app/network/share_editing.h"
#include "app/network/share_list.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kest {

struct ShareDialogSetup {
  QString folder;
  std::optional<LocalShare> current;  // the folder's share, when it has one
  UsershareSupport support;
  // Carries the answer out: a request to share, or none to stop sharing.
  std::function<ToolResult(const std::optional<UsershareRequest>&)> apply;
};

class ShareDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ShareDialog(ShareDialogSetup setup, QWidget* parent = nullptr);

  // "确定": applies the answer; closes when it worked, else shows why.
  void Confirm();
  // Whether the dialog may change anything (usershares set up, not a share of smb.conf).
  bool Editable() const { return editable_; }

  QRadioButton* NotShared() const { return notShared_; }
  QRadioButton* Shared() const { return shared_; }
  QLineEdit* ShareName() const { return name_; }
  QLineEdit* Comment() const { return comment_; }
  QCheckBox* Writable() const { return writable_; }
  QCheckBox* Guests() const { return guests_; }
  QLabel* Message() const { return message_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  void Fill();
  void ShowMessage(const QString& text);
  void SharedChanged();

  ShareDialogSetup setup_;
  bool editable_ = false;
  QRadioButton* notShared_;
  QRadioButton* shared_;
  QLineEdit* name_;
  QLineEdit* comment_;
  QCheckBox* writable_;
  QCheckBox* guests_;
  QLabel* message_;
  QPushButton* ok_;
};

}  // namespace kest
