// The main window's commands that reach outside it: help, the web site, skins.
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include "app/ui/about/about_page.h"
#include "app/ui/help/help_command.h"
#include "app/ui/main_window.h"
#include "app/ui/skins/skins.h"

namespace kest {

void MainWindow::AddSkinItems() {
  for (const QString& name :
       SkinNames(SkinSearchFolders(setup_.programFolder, setup_.programPath))) {
    QAction* item = skinMenu_->addAction(name);
    // The caption is kept as the file's name: an "&" in the menu text would not survive.
    connect(item, &QAction::triggered, this, [this, name] { ChooseSkin(name); });
  }
}

void MainWindow::ShowHelp() { help_->Run(); }

void MainWindow::OpenWebSite() { QDesktopServices::openUrl(servers_.webSite); }

void MainWindow::ChooseSkin(const QString& caption) {
  ApplySkin(SkinSearchFolders(setup_.programFolder, setup_.programPath), caption);
}

}  // namespace kest
