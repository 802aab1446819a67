// What the main window says about the daemon's link and about rule files it could not read:
// while the daemon is not reached nothing is filtered, and the window must not look as if it
// were.
#include <QDateTime>
#include <QLabel>
#include <QStatusBar>

#include "app/lang/language.h"
#include "app/link/run_log.h"
#include "app/ui/main_window.h"
#include "app/ui/monitor/traffic_figures.h"
#include "app/ui/pages/page_frame.h"
#include "app/ui/prompts/recent_events.h"
#include "app/ui/tray_icon.h"

namespace kest {

void MainWindow::BuildStatusBar() {
  linkStatus_ = new QLabel(this);
  linkStatus_->setObjectName("LinkStatusLabel");
  statusBar()->setObjectName("StatusBar1");
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addPermanentWidget(linkStatus_, 1);
  // A line of text however the style sizes the bar.
  statusBar()->setMinimumHeight(linkStatus_->fontMetrics().height() + 6);
}

void MainWindow::AddWindowEvent(const QString& text) {
  const std::string stamp = DateTimeText(QDateTime::currentDateTime());
  recentEvents_->AddRecentEvent(stamp + ' ' + text.toStdString());
}

void MainWindow::ShowLinkState() {
  const bool open = link_.IsOpen();
  const LinkChange change = linkWatch_.Update(open);
  // The clock keeps going while the daemon is away; the figures stay as they were, greyed.
  if (!open) figures_->ShowDateTime(QDateTime::currentDateTime());
  if (change == LinkChange::kNone) {
    if (open && linkStatus_->text().isEmpty())
      linkStatus_->setText(TranslateText(Text("已连接网络程序")));
    return;
  }
  const bool lost = change != LinkChange::kBack;
  figures_->ShowStale(lost);
  tray_->ShowLinkLost(lost);
  if (lost) {
    linkStatus_->setText(TranslateText(Text("未连接网络程序：防火墙没有过滤，正在重试连接")));
    linkStatus_->setStyleSheet("color: #c00000; font-weight: bold;");
    AddWindowEvent(change == LinkChange::kLost
                       ? TranslateText(Text("与网络程序的连接已断开，防火墙没有过滤"))
                       : TranslateText(Text("无法连接网络程序，防火墙没有过滤")));
  } else {
    linkStatus_->setText(TranslateText(Text("已连接网络程序")));
    linkStatus_->setStyleSheet(QString());
    AddWindowEvent(TranslateText(Text("已重新连接网络程序，规则和安全级别已重新载入")));
  }
}

void MainWindow::ReportRulesSetAside(const std::vector<std::string>& setAside) {
  for (const std::string& path : setAside) {
    AddWindowEvent(TranslateText(Text("规则文件无法读取，已另存为 ")) +
                   QString::fromStdString(path) + TranslateText(Text("，规则列表为空")));
  }
  if (!setAside.empty())
    statusBar()->showMessage(TranslateText(Text("规则文件无法读取，已另存为 ")) +
                             QString::fromStdString(setAside.front()));
}

void MainWindow::ReportRulesNotSaved(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    const QString text = TranslateText(Text("规则文件无法保存，更改只在内存中，稍后再试：")) +
                         QString::fromStdString(path);
    AddWindowEvent(text);
    statusBar()->showMessage(text);
  }
}

}  // namespace kest
