// Page 12, the information centre: the news list of the maker's web server as a tree; a
// chosen item opens in the browser.
#pragma once

#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "app/tools/web_download.h"
#include "app/ui/pages/page_frame.h"

class QPushButton;
class QTreeWidget;

namespace kest {

class NewsPage : public PageFrame {
  Q_OBJECT

 public:
  using UrlOpener = std::function<bool(const QUrl&)>;
  using Fetcher = std::function<Fetched(const QString& path)>;

  // `fetch` brings a path from the news server; `opener` opens an address (the desktop's
  // default browser unless a test gives another).
  NewsPage(std::string programFolder, QUrl server, Fetcher fetch, QWidget* parent = nullptr,
           UrlOpener opener = {});

  // Downloads the list into "info.htm" and shows it; false, with nothing changed, when the
  // download failed or another refresh is still waiting for its download.
  bool RefreshNews();

  QTreeWidget* Tree() const { return tree_; }
  QPushButton* RefreshButton() const { return refresh_; }

 signals:
  // A refresh succeeded: the page wants to be shown.
  void showRequested();
  // An item's address, for the status bar.
  void itemOpened(const QString& address);

 private:
  void Fill(const QString& page);
  void Open(int index);

  const std::string programFolder_;
  const QUrl server_;
  Fetcher fetch_;
  UrlOpener opener_;
  QTreeWidget* tree_;
  QPushButton* refresh_;
  std::vector<QString> links_;
  bool refreshing_ = false;
};

}  // namespace kest
