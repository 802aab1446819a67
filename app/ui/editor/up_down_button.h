// A pair of arrow buttons holding a position of their own, beside a port box: each click
// moves the position by one within its bounds and reports the click.
#pragma once

#include <QWidget>

class QToolButton;

namespace kest {

class UpDownButton : public QWidget {
  Q_OBJECT

 public:
  UpDownButton(int minimum, int maximum, int position, QWidget* parent = nullptr);

  int Position() const { return position_; }
  void SetPosition(int position);
  QToolButton* Up() const { return up_; }
  QToolButton* Down() const { return down_; }

 signals:
  void Clicked();

 private:
  void Step(int by);

  int minimum_;
  int maximum_;
  int position_;
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace kest
