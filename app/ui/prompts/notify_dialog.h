// The dialog that asks whether a program may use the network. It answers by itself, denying
// and remembering, when nobody has answered within 30 seconds.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QCheckBox;
class QIcon;
class QLabel;
class QPushButton;
class QShowEvent;
class QTimer;

namespace kest {

class SoundPlayer;

// The program file's icon: the one its desktop entry names, else the file's own; a null icon
// when the file does not exist.
QIcon ProgramIcon(const QString& programPath);

class NotifyDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kCountdownStart = 30;
  static constexpr int kTickMilliseconds = 1000;

  // `dingPath` is played through `player` each time the dialog opens. The dialog is translated
  // from its language section once built. Result: Accepted for "允许", Rejected for "禁止",
  // Esc and the close box.
  // `destination` is the line under the path: where the program wants to go (none when empty).
  NotifyDialog(const QString& programPath, const QString& destination, SoundPlayer& player,
               std::string dingPath, QWidget* parent = nullptr);

  bool RememberTicked() const;
  int CountdownSeconds() const { return countdownSeconds_; }
  // The time between ticks; tests make it short.
  void SetTickInterval(int milliseconds);

 public slots:
  // One tick of the countdown: keep the dialog on top, show the seconds left, count down,
  // and at 0 tick the box and press "禁止".
  void Tick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls(const QString& programPath, const QString& destination);
  void ShowCountdown(int seconds);
  void CentreOnScreen();

  SoundPlayer& player_;
  std::string dingPath_;
  int countdownSeconds_ = kCountdownStart;
  QTimer* timer_ = nullptr;
  QLabel* countdown_ = nullptr;
  QCheckBox* remember_ = nullptr;
  QPushButton* deny_ = nullptr;
};

}  // namespace kest
