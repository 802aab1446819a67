/*
 * Builds the settings page: a group box of check boxes set to their starting states, and a
 * local-address combo box whose first entry is Auto. No box or combo signal is connected here; the
 * controls only hold state and are reached through the page's accessors.
 */
#include "app/ui/pages/settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/page_table.h"

namespace kest {

SettingsPage::SettingsPage(QWidget* parent) : PageFrame(kSettingsPage, parent) {
  auto* group = new QGroupBox(Text("防火墙设置"), this);
  group->setObjectName("SettingsBox");
  auto* boxes = new QVBoxLayout(group);
  Content()->addWidget(group);
  // Each call adds one box to the group's column, so the order of the calls is the order on
  // screen.
  const auto add = [&](const char* name, std::string_view caption, bool ticked) {
    auto* box = new QCheckBox(Text(caption), group);
    box->setObjectName(name);
    box->setChecked(ticked);
    boxes->addWidget(box);
    return box;
  };
  autorun_ = add("AutorunBox", "开机自动启动防火墙", false);
  startMinimised_ = add("StartMinimisedBox", "程序启动后窗口最小化", true);
  exitOnClose_ = add("ExitOnCloseBox", "关闭窗口时退出程序", false);
  soundAlarm_ = add("SoundAlarmBox", "声音报警", false);
  showOnHit_ = add("ShowOnHitBox", "命中规则显示主窗口", false);
  updatePacketRules_ = add("UpdatePacketRulesBox", "在线升级更新包过滤规则文件", true);

  auto* addressRow = new QFormLayout;
  localAddresses_ = new QComboBox(group);
  localAddresses_->setObjectName("LocalAddressBox");
  // Auto takes index 0 before any addresses arrive.
  localAddresses_->addItem("Auto");
  localAddresses_->setCurrentIndex(0);
  auto* addressLabel = new QLabel(Text("局域网地址"), group);
  addressLabel->setObjectName("LocalAddressLabel");
  addressRow->addRow(addressLabel, localAddresses_);
  boxes->addLayout(addressRow);
  // The stretch keeps the group box at the top of the page.
  Content()->addStretch(1);
}

// Appends after whatever is already there. Calling it twice with the same addresses lists them
// twice.
void SettingsPage::AddLocalAddresses(const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses) {
    localAddresses_->addItem(QString::fromStdString(address));
  }
  // Selects Auto again, even if another entry had been chosen.
  localAddresses_->setCurrentIndex(0);
}

}  // namespace kest
