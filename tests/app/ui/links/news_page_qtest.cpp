// The information centre against a news server the test runs on 127.0.0.1.
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/tools/web_download.h"
#include "app/ui/pages/news_page.h"
#include "tests/app/ui/links/http_stub.h"

namespace kest {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Every node as "text@depth", top to bottom.
QStringList Nodes(QTreeWidget* tree) {
  QStringList nodes;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    nodes << item->text(0) + "@" + QString::number(depth);
    QVERIFY(item->isExpanded() || item->childCount() == 0);
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return nodes;
}

}  // namespace

class NewsPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<testing::HttpStub> server_;
  std::vector<QUrl> opened_;

  // HTTPS is not required because the stub speaks plain HTTP, and 5000 ms bounds each fetch. The
  // open callback records each URL instead of launching anything, and returns true to report that
  // the link opened.
  std::unique_ptr<NewsPage> MakePage(QUrl server) {
    ServerAccess access;
    access.server = server;
    access.requireHttps = false;
    access.timeoutMilliseconds = 5000;
    auto page = std::make_unique<NewsPage>(
        (dir_->path() + "/").toStdString(), server,
        [access](const QString& path) { return FetchFromServer(access, path); }, nullptr,
        [this](const QUrl& url) {
          opened_.push_back(url);
          return true;
        });
    page->show();
    return page;
  }

 private slots:
  // Runs before each test function. It gives a fresh folder for info.htm, a fresh stub on a new
  // port with an empty request list, and no recorded links.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    server_ = std::make_unique<testing::HttpStub>();
    opened_.clear();
  }

  void refreshFillsTheTreeAndOpensLinks() {
    // Lines are split at "<br>". Leading blanks on a plain line nest it, so "  nested" becomes
    // depth 1 under the line before it. The text after the last "<br>", "tail", makes no node but
    // is still written to info.htm.
    server_->Serve("/news/ls.asp", Q("<A HREF=a1.htm>Title one</A><br>Plain line<br>"
                                     " <A HREF=n2.htm>安全公告</A><br>  nested<br>tail")
                                       .toUtf8());
    auto page = MakePage(server_->Url());
    QSignalSpy shown(page.get(), &NewsPage::showRequested);
    QSignalSpy status(page.get(), &NewsPage::itemOpened);
    page->RefreshButton()->click();
    // One click gives exactly one request and one request to show the page.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(server_->Requests(), QStringList{"/news/ls.asp"});
    // A linked line takes no nesting from blanks before its "<A HREF=": they are not at the
    // start of the line the title makes.
    QCOMPARE(Nodes(page->Tree()),
             (QStringList{"Title one@0", "Plain line@0", Q("安全公告@0"), "nested@1"}));
    QFile info(dir_->path() + "/info.htm");
    QVERIFY(info.open(QIODevice::ReadOnly));
    QVERIFY(info.readAll().endsWith("tail"));

    // Selecting a node is enough to open its link. "Plain line" has no HREF, so nothing is opened.
    page->Tree()->setCurrentItem(page->Tree()->topLevelItem(1));  // Plain line: nothing
    QVERIFY(opened_.empty());
    page->Tree()->setCurrentItem(page->Tree()->topLevelItem(0));
    // The relative HREF "a1.htm" resolves against /news/, the folder of ls.asp, and the same URL
    // is reported through itemOpened.
    QCOMPARE(opened_, (std::vector<QUrl>{server_->Url().resolved(QUrl("/news/a1.htm"))}));
    QCOMPARE(status.takeFirst().at(0).toString(), server_->Url().toString() + "/news/a1.htm");
  }

  void aFailedRefreshChangesNothing() {
    server_->Serve("/news/ls.asp", "<A HREF=a1.htm>Old</A><br>");
    auto page = MakePage(server_->Url());
    // The first refresh must succeed so there is old content that the failed one has to keep.
    QVERIFY(page->RefreshNews());
    QSignalSpy shown(page.get(), &NewsPage::showRequested);
    server_->Forget("/news/ls.asp");  // 404 from now on
    QVERIFY(!page->RefreshNews());
    // After the 404 the tree, the saved info.htm and the show request all stay as they were.
    QCOMPARE(Nodes(page->Tree()), QStringList{"Old@0"});
    QFile info(dir_->path() + "/info.htm");
    QVERIFY(info.open(QIODevice::ReadOnly));
    QCOMPARE(info.readAll(), QByteArray("<A HREF=a1.htm>Old</A><br>"));
    QCOMPARE(shown.count(), 0);

    // Nobody listening at all.
    const QUrl gone = server_->Url();
    // Destroying the stub closes its listening socket, so connections to the old port are refused.
    server_.reset();
    auto unreachable = MakePage(gone);
    QVERIFY(!unreachable->RefreshNews());
  }

  void aServerThatSaysNothingTimesOut() {
    // This listener accepts connections but never reads or answers them, so only the 300 ms
    // timeout can end the fetch.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    ServerAccess access;
    access.server = QUrl(QString("http://127.0.0.1:%1").arg(silent.serverPort()));
    access.requireHttps = false;
    access.timeoutMilliseconds = 300;
    QElapsedTimer clock;
    clock.start();
    const Fetched fetched = FetchFromServer(access, "/news/ls.asp");
    QVERIFY(!fetched.ok);
    QVERIFY(!fetched.error.empty());
    // The 5000 ms bound leaves room for a slow machine but fails if the timeout is not applied.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
  }

  void aPageWithoutBreaksGivesAnEmptyTreeAndStillShows() {
    // With no "<br>" there are no nodes, yet the refresh still counts as a success and the page
    // still asks to be shown.
    server_->Serve("/news/ls.asp", "no breaks at all");
    auto page = MakePage(server_->Url());
    QSignalSpy shown(page.get(), &NewsPage::showRequested);
    QVERIFY(page->RefreshNews());
    QCOMPARE(shown.count(), 1);
    QCOMPARE(page->Tree()->topLevelItemCount(), 0);
  }
};

}  // namespace kest

QTEST_MAIN(kest::NewsPageTest)
#include "news_page_qtest.moc"
