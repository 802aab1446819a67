/*
 * Draws the program's icons at run time with QPainter: a green shield with a light circling it for
 * the tray frames, a grey struck-through shield for a lost link, and the style's standard icons
 * for the toolbar. Each drawn QIcon gathers one pixmap per size from 16 to 64 pixels so the
 * platform can pick the closest, and every shape is laid out in fractions of that size.
 */
#include "app/ui/tray_images.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <cmath>
#include <numbers>

#include "app/ui/page_table.h"

namespace kest {
namespace {

// Outline in fractions of the side: a point at top centre, a shoulder at the right, a curve down
// to the tip at 95% of the height, then back up the left.
QPainterPath ShieldPath(double size) {
  QPainterPath path;
  const double w = size;
  path.moveTo(w * 0.5, w * 0.06);
  path.lineTo(w * 0.88, w * 0.2);
  path.cubicTo(w * 0.88, w * 0.58, w * 0.72, w * 0.8, w * 0.5, w * 0.95);
  path.cubicTo(w * 0.28, w * 0.8, w * 0.12, w * 0.58, w * 0.12, w * 0.2);
  path.closeSubpath();
  return path;
}

QPixmap ShieldPixmap(int size, int frame) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shield = ShieldPath(size);
  QLinearGradient fill(0, 0, 0, size);
  fill.setColorAt(0, QColor(64, 160, 96));
  fill.setColorAt(1, QColor(16, 96, 56));
  painter.fillPath(shield, fill);
  // The outline pen grows with the icon but never thins below one pixel: 16 px gives 1.0, 64 px
  // gives 4.0.
  painter.setPen(QPen(QColor(8, 56, 32), std::max(1.0, size / 16.0)));
  painter.drawPath(shield);
  // The light circles the shield's centre, one quarter turn a frame.
  const double angle = frame * std::numbers::pi / 2.0 - std::numbers::pi / 2.0;
  const QPointF centre(size * 0.5, size * 0.48);
  const QPointF light = centre + QPointF(std::cos(angle), std::sin(angle)) * (size * 0.2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(192, 255, 192));
  painter.drawEllipse(light, size * 0.1, size * 0.1);
  return pixmap;
}

QPixmap LinkLostPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shield = ShieldPath(size);
  painter.fillPath(shield, QColor(150, 150, 150));
  painter.setPen(QPen(QColor(70, 70, 70), std::max(1.0, size / 16.0)));
  painter.drawPath(shield);
  // The red cross takes a thicker round-capped pen, at least two pixels, drawn corner to corner
  // across the middle half.
  painter.setPen(QPen(QColor(220, 0, 0), std::max(2.0, size / 8.0), Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(size * 0.25, size * 0.25), QPointF(size * 0.75, size * 0.75));
  painter.drawLine(QPointF(size * 0.75, size * 0.25), QPointF(size * 0.25, size * 0.75));
  return pixmap;
}

QIcon StandardIcon(QStyle::StandardPixmap which) {
  return QApplication::style()->standardIcon(which);
}

}  // namespace

QIcon LinkLostIcon() {
  QIcon icon;
  for (const int size : {16, 22, 32, 48, 64}) icon.addPixmap(LinkLostPixmap(size));
  return icon;
}

QIcon ShieldIcon(int frame) {
  QIcon icon;
  for (const int size : {16, 22, 32, 48, 64}) icon.addPixmap(ShieldPixmap(size, frame));
  return icon;
}

QList<QIcon> TrayFrames() {
  QList<QIcon> frames;
  for (int frame = 0; frame < kTrayFrameCount; ++frame) frames.append(ShieldIcon(frame));
  return frames;
}

QIcon ToolbarIcon(int page) {
  switch (page) {
    case kStatusPage:
      return ShieldIcon();
    case kAppRulesPage:
      return StandardIcon(QStyle::SP_DesktopIcon);
    case kPacketRulesPage:
      return StandardIcon(QStyle::SP_FileDialogDetailedView);
    case kLogPage:
      return StandardIcon(QStyle::SP_FileDialogContentsView);
    case kProgramsPage:
      return StandardIcon(QStyle::SP_ComputerIcon);
    case kPortsPage:
      return StandardIcon(QStyle::SP_DriveNetIcon);
    case kConnectionsPage:
      return StandardIcon(QStyle::SP_BrowserReload);
    case kSettingsPage:
      return StandardIcon(QStyle::SP_FileDialogInfoView);
    case kTracePage:
      return StandardIcon(QStyle::SP_FileDialogContentsView);
    case kNeighbourhoodPage:
      return StandardIcon(QStyle::SP_DirHomeIcon);
    case kSharesPage:
      return StandardIcon(QStyle::SP_DirOpenIcon);
    case kExitButtonPicture:
      return StandardIcon(QStyle::SP_TitleBarMinButton);
    // Any page number not listed gives a null icon.
    default:
      return {};
  }
}

}  // namespace kest
