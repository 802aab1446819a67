#include "app/ui/monitor/traffic_chart.h"

#include <QPainter>
#include <cstring>

namespace kest {

TrafficChart::TrafficChart(QWidget* parent)
    : QWidget(parent), picture_(kWidth, kHeight, QImage::Format_RGB32) {
  setObjectName(QStringLiteral("TrafficGraph"));
  setFixedSize(kWidth, kHeight);
  picture_.fill(Qt::black);
}

void TrafficChart::Prepare() {
  scrolled_ = 0;
  DrawGridFrom(0);
  update();
}

// Clears the columns from `fromX` to the right edge and draws the grid over them where it falls
// after the shifts so far, so the grid scrolls along at its own spacing.
void TrafficChart::DrawGridFrom(int fromX) {
  QPainter painter(&picture_);
  painter.fillRect(fromX, 0, kWidth - fromX, kHeight, Qt::black);
  painter.setPen(kGridColour);
  for (int x = fromX; x < kWidth; ++x) {
    if ((x + scrolled_) % kGridStep == 0) painter.drawLine(x, 0, x, kHeight - 1);
  }
  for (int y = 0; y < kHeight; y += kGridStep) painter.drawLine(fromX, y, kWidth - 1, y);
}

// Every fourth tick the strip reaches the right edge; on the others its last column stays
// out. Whatever the shift leaves uncovered is drawn afresh.
void TrafficChart::ScrollLeft(std::uint32_t tickCountBefore) {
  const int sourceEnd = tickCountBefore % 4 == 0 ? kWidth : kWidth - 1;
  const auto bytes = static_cast<std::size_t>(sourceEnd - kScroll) * sizeof(QRgb);
  for (int y = 0; y < kHeight; ++y) {
    uchar* line = picture_.scanLine(y);
    std::memmove(line, line + kScroll * sizeof(QRgb), bytes);
  }
  scrolled_ = (scrolled_ + kScroll) % kGridStep;
  DrawGridFrom(sourceEnd - kScroll);
}

void TrafficChart::Advance(std::uint32_t tickCountBefore, std::int32_t receivedDelta) {
  ScrollLeft(tickCountBefore);
  if (tickCountBefore > 0) {
    const int y = kHeight - receivedDelta / kBytesPerPixel;
    QPainter painter(&picture_);
    painter.setPen(kLineColour);
    painter.drawLine(kWidth - 7, previousY_, kWidth - 4, y);
    painter.drawLine(kWidth - 7, previousY_ - 1, kWidth - 4, y - 1);
    previousY_ = y;
  }
  update();
}

void TrafficChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

}  // namespace kest
