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
  picture_.fill(Qt::black);
  QPainter painter(&picture_);
  painter.setPen(kGridColour);
  for (int x = 0; x < kWidth; x += kGridStep) painter.drawLine(x, 0, x, kHeight - 1);
  for (int y = 0; y < kHeight; y += kGridStep) painter.drawLine(0, y, kWidth - 1, y);
  update();
}

// Every fourth tick the strip reaches the right edge; on the others its last column stays
// behind, so the grid's vertical lines drift as they always have.
void TrafficChart::ScrollLeft(std::uint32_t tickCountBefore) {
  const int sourceEnd = tickCountBefore % 4 == 0 ? kWidth : kWidth - 1;
  const auto bytes = static_cast<std::size_t>(sourceEnd - kScroll) * sizeof(QRgb);
  for (int y = 0; y < kHeight; ++y) {
    uchar* line = picture_.scanLine(y);
    std::memmove(line, line + kScroll * sizeof(QRgb), bytes);
  }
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
