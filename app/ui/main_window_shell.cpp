// The main window's commands that reach outside it: help, the web site, skins.
#include <QDir>
#include <QMenu>

#include "app/ui/main_window.h"

namespace kest {

void MainWindow::AddSkinItems() {
  const QDir skins(QString::fromStdString(setup_.programFolder) + "skins");
  for (const QString& name : skins.entryList({"*.skn"}, QDir::Files, QDir::Unsorted)) {
    QAction* item = skinMenu_->addAction(name);
    connect(item, &QAction::triggered, this, [this, name] { ChooseSkin(name); });
  }
}

void MainWindow::ShowHelp() {}

void MainWindow::OpenWebSite() {}

void MainWindow::ChooseSkin(const QString&) {}

}  // namespace kest
