// Page 11, this machine's shares: the list rebuilt on every monitor tick while the page is on
// view, "显示系统共享", and "添加" / "修改", which open the sharing dialog for a folder.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "app/network/samba_shares.h"
#include "app/network/share_editing.h"
#include "app/ui/pages/page_frame.h"

class QCheckBox;
class QPushButton;
class QTreeWidget;

namespace kest {

class ShareDialog;

class SharesPage : public PageFrame {
  Q_OBJECT

 public:
  // Asks for a folder ("选择共享的文件夹:"); an empty text cancels.
  using FolderChooser = std::function<QString(QWidget* parent, const QString& title)>;

  SharesPage(LocalShareSource& shares, UsershareCommands& usershares, QWidget* parent = nullptr);

  // The share list rebuild: the selected row's index survives when the list is still long
  // enough; a failed reading leaves the list empty.
  void RebuildShares();
  // "添加": a folder from the picker, then its sharing dialog.
  void AddShare();
  // "修改": the sharing dialog of the selected row's folder; nothing without a selection.
  void ModifyShare();
  // Opens the sharing dialog unless `folder` is not an existing directory; false then.
  bool OpenSharingDialog(const QString& folder);

  void SetFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }
  QTreeWidget* List() const { return list_; }
  QCheckBox* ShowSystemShares() const { return showSystem_; }
  QPushButton* AddButton() const { return add_; }
  QPushButton* ModifyButton() const { return modify_; }
  // The open sharing dialog, if any.
  ShareDialog* Dialog() const;

 signals:
  void dialogOpened();

 private:
  LocalShareSource& shares_;
  UsershareCommands& usershares_;
  FolderChooser chooseFolder_;
  QTreeWidget* list_;
  QCheckBox* showSystem_;
  QPushButton* add_;
  QPushButton* modify_;
  QPointer<ShareDialog> dialog_;
};

}  // namespace kest
