/*
 * Lists this machine's shares in five columns and opens the sharing dialog for a chosen folder.
 * RebuildShares reads the shares from the LocalShareSource, turns them into rows through
 * BuildShareRows with the system-share switch, and restores the selection by index. AddShare and
 * ModifyShare both end in OpenSharingDialog, which puts the folder's current share and the
 * usershare support into a ShareDialogSetup. Its apply function changes sharing through
 * UsershareCommands and rebuilds the list when that succeeds. Opening a dialog first closes any
 * earlier one, which a QPointer tracks until it is deleted on close.
 */
#include "app/ui/pages/shares_page.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "app/lang/language.h"
#include "app/network/net_tree.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/neighbourhood_page.h"
#include "app/ui/pages/share_dialog.h"

namespace kest {
namespace {

// Every row shows the picture of the neighbourhood's share nodes.
constexpr int kShareImage = kNetShareDepth;

}  // namespace

SharesPage::SharesPage(LocalShareSource& shares, UsershareCommands& usershares, QWidget* parent)
    : PageFrame(kSharesPage, parent),
      shares_(shares),
      usershares_(usershares),
      chooseFolder_([](QWidget* owner, const QString& title) {
        return QFileDialog::getExistingDirectory(owner, title);
      }),
      list_(new QTreeWidget(this)),
      showSystem_(new QCheckBox(Text("显示系统共享"), this)),
      add_(new QPushButton(Text("添加"), this)),
      modify_(new QPushButton(Text("修改"), this)) {
  list_->setObjectName(QStringLiteral("ShareList"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels(
      {Text("位置"), Text("共享名"), Text("当前用户"), Text("允许用户数"), Text("注释")});
  list_->header()->setStretchLastSection(true);
  // The rows come anew every second; the columns follow what they hold.
  for (int column = 0; column < 4; ++column) {
    list_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  Content()->addWidget(list_, 1);
  showSystem_->setObjectName(QStringLiteral("CheckBox6"));
  add_->setObjectName(QStringLiteral("Button6"));
  modify_->setObjectName(QStringLiteral("Button7"));
  auto* controls = new QHBoxLayout;
  controls->addWidget(showSystem_);
  controls->addStretch(1);
  controls->addWidget(add_);
  controls->addWidget(modify_);
  Content()->addLayout(controls);
  connect(add_, &QPushButton::clicked, this, &SharesPage::AddShare);
  connect(modify_, &QPushButton::clicked, this, &SharesPage::ModifyShare);
  // Toggling the switch rebuilds the list straight away.
  connect(showSystem_, &QCheckBox::toggled, this, &SharesPage::RebuildShares);
}

// The QPointer reads null once the dialog has closed and deleted itself.
ShareDialog* SharesPage::Dialog() const { return dialog_.data(); }

void SharesPage::RebuildShares() {
  QTreeWidgetItem* selected = list_->currentItem();
  // An index is kept instead of the item, because clear() deletes every item.
  const int remembered =
      selected != nullptr && selected->isSelected() ? list_->indexOfTopLevelItem(selected) : -1;
  list_->clear();
  const std::optional<std::vector<LocalShare>> shares = shares_.Enumerate();
  // A failed reading leaves the list empty.
  if (!shares) return;
  const QIcon image = NetworkImage(kShareImage);
  for (const ShareRow& row : BuildShareRows(*shares, showSystem_->isChecked())) {
    auto* item = new QTreeWidgetItem(list_);
    const std::string* texts[] = {&row.location, &row.name, &row.currentUses, &row.allowedUses,
                                  &row.comment};
    for (int column = 0; column < 5; ++column) {
      item->setText(column, QString::fromStdString(*texts[column]));
    }
    // Only the unlimited-uses text is translated; counts are shown as given.
    if (row.allowedUses == kUnlimitedUsesText) item->setText(3, TranslateText(item->text(3)));
    item->setIcon(0, image);
    // The image index is stored beside the icon under kImageIndexRole.
    item->setData(0, kImageIndexRole, kShareImage);
  }
  // The old index is used only if the new list still reaches it; otherwise nothing is selected.
  if (remembered >= 0 && remembered < list_->topLevelItemCount()) {
    QTreeWidgetItem* again = list_->topLevelItem(remembered);
    list_->setCurrentItem(again);
    again->setSelected(true);
  }
}

void SharesPage::AddShare() {
  const QString folder = chooseFolder_(this, TranslateText(Text("选择共享的文件夹:")));
  if (!folder.isEmpty()) OpenSharingDialog(folder);
}

void SharesPage::ModifyShare() {
  const QTreeWidgetItem* selected = list_->currentItem();
  if (selected == nullptr || !selected->isSelected()) return;
  // Column 0 holds the share's location, which is used as the folder path.
  OpenSharingDialog(selected->text(0));
}

bool SharesPage::OpenSharingDialog(const QString& folder) {
  const QFileInfo info(folder);
  // Relative paths and anything that is not an existing directory are refused.
  if (!info.isAbsolute() || !info.isDir()) return false;
  // An earlier dialog is closed first; its delete-on-close attribute removes it.
  if (dialog_) dialog_->close();
  const QString path = info.absoluteFilePath();
  const std::optional<std::vector<LocalShare>> shares = shares_.Enumerate();
  ShareDialogSetup setup;
  setup.folder = path;
  // A failed reading counts as no shares, so the folder then looks unshared.
  setup.current = ShareOfFolder(shares.value_or(std::vector<LocalShare>{}), path.toStdString());
  setup.support = usershares_.Support();
  // The share is captured by value, so apply works from the folder's state as it was when the
  // dialog opened.
  setup.apply = [this, current = setup.current](const std::optional<UsershareRequest>& wanted) {
    const ToolResult result = ApplySharing(usershares_, current, wanted);
    if (result.ok) RebuildShares();
    return result;
  };
  dialog_ = new ShareDialog(std::move(setup), this);
  dialog_->setAttribute(Qt::WA_DeleteOnClose);
  // Shown without a nested event loop: the monitor's ticks go on while it is up.
  dialog_->open();
  emit dialogOpened();
  return true;
}

}  // namespace kest
