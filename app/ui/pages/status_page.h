// Page 0: the security level slider beside the traffic figures and chart, and the recent
// events below them.
#pragma once

#include "app/ui/pages/page_frame.h"

class QSlider;
class QVBoxLayout;

namespace kest {

class StatusPage : public PageFrame {
  Q_OBJECT

 public:
  explicit StatusPage(QWidget* parent = nullptr);

  // The slider: positions 0 (top, "禁止访问") to 4 (bottom, "全部允许").
  QSlider* LevelSlider() const { return slider_; }
  // Moves the slider without running the level change.
  void ShowLevel(int level);

  // The monitor's figures and chart go to the right of the slider, the recent events under
  // both.
  void PlaceTraffic(QWidget* figures, QWidget* chart);
  void PlaceRecentEvents(QWidget* recentEvents);

 signals:
  // The user moved the slider.
  void levelChosen(int level);
  // The hidden buttons "LRule" (read the rule files again) and "Test" (register the daemon
  // as a system service). They are kept out of sight: neither is for everyday use.
  void reloadRulesRequested();
  void installDriverRequested();

 private:
  QWidget* MakeLevelBox();
  void MakeHiddenButtons();

  QSlider* slider_ = nullptr;
  QVBoxLayout* trafficColumn_ = nullptr;
  QVBoxLayout* eventsArea_ = nullptr;
};

}  // namespace kest
