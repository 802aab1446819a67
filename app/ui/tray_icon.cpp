/*
 * Shows the tray icon and steps it through the shield frames on a repeating timer, turning a click
 * or double click into showRequested. While the link is lost, ShowLinkLost puts up the
 * struck-through picture and NextFrame leaves frame_ alone, so clearing the state shows the frame
 * it stopped on.
 */
#include "app/ui/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/lang/language.h"
#include "app/ui/pages/page_frame.h"
#include "app/ui/tray_images.h"

namespace kest {

TrayIcon::TrayIcon(QMenu* menu, QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(this)), frames_(TrayFrames()) {
  icon_->setObjectName("TrayIcon");
  // front() needs a non-empty list; TrayFrames gives kTrayFrameCount icons.
  icon_->setIcon(frames_.front());
  icon_->setToolTip(TranslateText(Text("澄岚防火墙")));
  icon_->setContextMenu(menu);
  connect(icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
              emit showRequested();
            }
          });
  connect(&cycle_, &QTimer::timeout, this, &TrayIcon::NextFrame);
  cycle_.start(kCycleMilliseconds);
}

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::Show() { icon_->show(); }

bool TrayIcon::Visible() const { return icon_->isVisible(); }

void TrayIcon::ShowLinkLost(bool lost) {
  linkLost_ = lost;
  if (lost) {
    icon_->setIcon(LinkLostIcon());
    icon_->setToolTip(TranslateText(Text("澄岚防火墙 - 未连接网络程序，没有过滤")));
  } else {
    icon_->setIcon(frames_[frame_]);
    icon_->setToolTip(TranslateText(Text("澄岚防火墙")));
  }
}

void TrayIcon::NextFrame() {
  if (linkLost_) return;
  // Wraps round the frame list: with four frames, frame 3 goes back to 0.
  frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
  icon_->setIcon(frames_[frame_]);
}

}  // namespace kest
