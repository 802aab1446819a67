// The tray icon: the hint "澄岚防火墙", its picture cycling every 400 ms for as long as the
// program runs, a menu on right click, and a click or double click to show the window.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QTimer>

class QMenu;
class QSystemTrayIcon;

namespace kest {

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCycleMilliseconds = 400;

  TrayIcon(QMenu* menu, QObject* parent);

  // Whether the desktop has a tray to show the icon in.
  static bool Available();
  void Show();
  bool Visible() const;
  int Frame() const { return frame_; }
  // While the daemon is not reached the tray says so: its own picture, standing still, and
  // a hint that nothing is filtered.
  void ShowLinkLost(bool lost);
  bool LinkLost() const { return linkLost_; }
  QSystemTrayIcon* Icon() const { return icon_; }

 signals:
  void showRequested();

 private:
  void NextFrame();

  QSystemTrayIcon* icon_;
  QList<QIcon> frames_;
  QTimer cycle_;
  int frame_ = 0;
  bool linkLost_ = false;
};

}  // namespace kest
