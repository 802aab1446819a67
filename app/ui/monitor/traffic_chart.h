// The scrolling chart of received bytes per second on the status page.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdint>

namespace kest {

class TrafficChart : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 325;
  static constexpr int kHeight = 73;
  static constexpr int kGridStep = 12;
  static constexpr int kScroll = 3;
  static constexpr int kBytesPerPixel = 2000;
  static inline const QColor kGridColour{0, 130, 66};
  static inline const QColor kLineColour{0, 255, 0};

  explicit TrafficChart(QWidget* parent = nullptr);

  // Start-up: black with the dark green grid.
  void Prepare();
  // One tick: scroll left and, from the second tick on, plot the received bytes.
  void Advance(std::uint32_t tickCountBefore, std::int32_t receivedDelta);

  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ScrollLeft(std::uint32_t tickCountBefore);
  void DrawGridFrom(int fromX);

  QImage picture_;
  int previousY_ = 0;
  int scrolled_ = 0;  // pixels shifted so far, modulo the grid's spacing
};

}  // namespace kest
