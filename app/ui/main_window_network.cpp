// The main window's links to the outside: the log viewer, the information centre, feedback
// and the online update.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QStackedWidget>
#include <QStatusBar>

#include "app/link/dorv_library.h"
#include "app/link/file_version.h"
#include "app/link/run_log.h"
#include "app/tools/news_list.h"
#include "app/tools/web_download.h"
#include "app/ui/about/about_page.h"
#include "app/ui/main_window.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/log_page.h"
#include "app/ui/pages/news_page.h"
#include "app/ui/pages/settings_page.h"
#include "app/ui/pages/update_page.h"

namespace kest {

// servers_ stays in the window for SendFeedback. This needs aboutPage_ already built, and
// settingsPage_ for the update box lambda, which BuildPages creates first.
void MainWindow::BuildNetworkPages() {
  servers_ = ReadServerSettings(settings_);
  aboutPage_->SetWebSite(servers_.webSite);
  logPage_ = new LogPage(setup_.programFolder, notebook_);

  const ServerAccess news = NewsServerAccess(servers_);
  newsPage_ = new NewsPage(
      setup_.programFolder, news.server,
      [news](const QString& path) { return FetchFromServer(news, path); }, notebook_);
  connect(newsPage_, &NewsPage::showRequested, this, [this] { SelectPage(kNewsPage); });
  connect(newsPage_, &NewsPage::itemOpened, this,
          [this](const QString& address) { statusBar()->showMessage(address); });

  UpdatePageSetup update;
  update.programFolder = setup_.programFolder;
  // Read when a run starts: the box as it stands then.
  update.updatePacketRules = [this] { return settingsPage_->UpdatePacketRules()->isChecked(); };
  const ServerAccess access = UpdateServerAccess(servers_);
  // The page's cancel flag is handed to each fetch, so a fetch can be stopped partway.
  update.fetch = [access](const std::string& path, const std::atomic<bool>& cancel) {
    return FetchFromServer(access, QString::fromStdString(path), &cancel);
  };
  update.note = [folder = setup_.programFolder](const std::string& why) {
    AppendRunLogNote(folder, why);
  };
  updatePage_ = new UpdatePage(std::move(update), notebook_);
  connect(updatePage_, &UpdatePage::runEnded, this, &MainWindow::UpdateEnded);
}

void MainWindow::SendFeedback() {
  const QString mail = FeedbackMailText(servers_.supportMail, servers_.company,
                                        QDateTime::currentDateTime(), QLocale::system());
  // The mail text is turned into a URL and passed to the desktop's handler for that URL.
  QDesktopServices::openUrl(QUrl(mail));
}

void MainWindow::RefreshNews() { newsPage_->RefreshNews(); }

void MainWindow::StartUpdate() {
  SelectPage(kUpdatePage);
  // Processing events here lets the page switch paint before the update run begins.
  QApplication::processEvents();
  updatePage_->StartUpdate();
}

void MainWindow::UpdateEnded(int end) {
  // UpdateEnd arrives as an int. Only a completed run rereads the program file's version. If the
  // version text is empty, the old version text and About page stay unchanged.
  if (end != static_cast<int>(UpdateEnd::kCompleted)) return;
  const std::string version = GetFileVersionText(setup_.programPath);
  if (version.empty()) return;
  versionText_ = version;
  aboutPage_->SetVersion(QString::fromStdString(version));
  AnnounceRunningVersion(setup_.programFolder, versionText_);
}

}  // namespace kest
