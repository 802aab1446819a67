// Page 7: the program's switches under "防火墙设置" and the "局域网地址" box.
#pragma once

#include <string>
#include <vector>

#include "app/ui/pages/page_frame.h"

class QCheckBox;
class QComboBox;

namespace kest {

class SettingsPage : public PageFrame {
 public:
  explicit SettingsPage(QWidget* parent = nullptr);

  // The boxes start in their design-time states: "程序启动后窗口最小化" and
  // "在线升级更新包过滤规则文件" ticked, the others not.
  QCheckBox* Autorun() const { return autorun_; }
  QCheckBox* StartMinimised() const { return startMinimised_; }
  QCheckBox* ExitOnClose() const { return exitOnClose_; }
  QCheckBox* SoundAlarm() const { return soundAlarm_; }
  QCheckBox* ShowOnHit() const { return showOnHit_; }
  QCheckBox* UpdatePacketRules() const { return updatePacketRules_; }

  // "Auto" stays first and chosen; the addresses follow it.
  void AddLocalAddresses(const std::vector<std::string>& addresses);
  QComboBox* LocalAddresses() const { return localAddresses_; }

 private:
  QCheckBox* autorun_;
  QCheckBox* startMinimised_;
  QCheckBox* exitOnClose_;
  QCheckBox* soundAlarm_;
  QCheckBox* showOnHit_;
  QCheckBox* updatePacketRules_;
  QComboBox* localAddresses_;
};

}  // namespace kest
