/*
 * Builds a margin-free vertical pair of auto-repeating arrow buttons whose clicks step a clamped
 * integer position and then emit Clicked.
 */
#include "app/ui/editor/up_down_button.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kest {

// The starting position is taken as given, not clamped; only SetPosition and the steps clamp it.
UpDownButton::UpDownButton(int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), position_(position) {
  up_ = new QToolButton(this);
  up_->setObjectName(QStringLiteral("Up"));
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(this);
  down_->setObjectName(QStringLiteral("Down"));
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {up_, down_}) {
    button->setAutoRepeat(true);
    button->setFixedSize(18, 12);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(up_);
  layout->addWidget(down_);
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void UpDownButton::SetPosition(int position) {
  position_ = std::clamp(position, minimum_, maximum_);
}

// Clicked is emitted even when the clamp keeps the position at a bound, and a held button repeats
// through auto-repeat.
void UpDownButton::Step(int by) {
  SetPosition(position_ + by);
  emit Clicked();
}

}  // namespace kest
