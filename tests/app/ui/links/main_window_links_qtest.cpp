// The main window's ways to the log viewer, the information centre and the update: the menu
// items reach their pages, with the servers named in the settings.
#include <QDate>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/link/settings_store.h"
#include "app/tools/server_settings.h"
#include "app/ui/main_window.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/update_page.h"
#include "app/ui/prompts/notify_dialog.h"
#include "tests/app/tools/update_fixtures.h"
#include "tests/app/ui/links/http_stub.h"
#include "tests/app/ui/links/https_fixture.h"
#include "tests/app/ui/window_fixtures.h"

namespace kest {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Missing parent folders are made first, and an existing file is truncated. A QVERIFY failure here
// returns only from this helper: it is recorded, but the calling test goes on.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

}  // namespace

class MainWindowLinksTest : public QObject {
  Q_OBJECT

 private slots:
  void menusReachTheirPages() {
    QTemporaryDir certificates;
    // The certificates are made before anything else, so a machine without a working openssl skips
    // the test instead of failing it.
    if (!testing::MakeTestCertificates(certificates.path())) QSKIP("openssl made no certificates");
    testing::WindowRig rig;
    QVERIFY(rig.connected);
    QTemporaryDir site;
    const QString home = QString::fromStdString(rig.folder.Folder());
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    // home is joined to "report/" with no separator, so this path relies on Folder() ending in
    // one. Today's date is used because the log tree's first group lists files by date.
    Write(home + "report/" + today + ".txt", "a filter event\r\n");
    // The site offers a single file, "notes", whose digest is that of the body written next to it.
    // The update run should therefore download it and install it as home + "notes".
    Write(site.path() + "/update/fw/update.htm",
          QByteArray::fromStdString(testing::Section("notes", "", testing::Md5("news")) +
                                    "[end]\r\n"));
    Write(site.path() + "/update/fw/notes", "news");
    testing::HttpStub news;
    news.Serve("/news/ls.asp", "<A HREF=a1.htm>Title one</A><br>");
    testing::FolderServer updates(site.path(), certificates.path() + "/server.pem",
                                  certificates.path() + "/server.key");
    QVERIFY(updates.Running());

    // The window takes the news server, the update server and the extra trusted authority from
    // these settings. The news stub speaks plain HTTP, while the update server uses a certificate
    // signed by the test's authority.
    rig.settings.WriteString("", kNewsServerName, news.Url().toString().toStdString());
    rig.settings.WriteString("", kUpdateServerName, updates.Url().toString().toStdString());
    rig.settings.WriteString("", kServerCertificatesName,
                             (certificates.path() + "/ca.pem").toStdString());
    MainWindow window(rig.Setup());

    window.findChild<QAction*>("LogItem")->trigger();
    QCOMPARE(window.CurrentPage(), static_cast<int>(kLogPage));
    QCOMPARE(window.findChild<QLabel*>("PageDescription3")->text(),
             Q("查看网络访问记录、运行日志。"));
    auto* logs = window.findChild<QTreeWidget*>("TreeView1");
    QCOMPARE(logs->topLevelItem(0)->child(0)->text(0), today);
    auto* view = window.findChild<QPlainTextEdit*>("RichEdit1");
    // QTRY_COMPARE polls because the view fills in after the page is shown. The file's CRLF line
    // ending comes out as a single newline.
    QTRY_COMPARE(view->toPlainText(), QString("a filter event\n"));

    window.findChild<QAction*>("NewsItem")->trigger();
    QCOMPARE(window.CurrentPage(), static_cast<int>(kNewsPage));
    QCOMPARE(window.findChild<QTreeWidget*>("TreeView3")->topLevelItem(0)->text(0),
             QString("Title one"));

    auto* update = window.findChild<UpdatePage*>();
    // The spy is set up before the trigger, so a runEnded emitted at any point after the click is
    // caught.
    QSignalSpy ended(update, &UpdatePage::runEnded);
    window.findChild<QAction*>("UpdateItem")->trigger();
    QCOMPARE(window.CurrentPage(), static_cast<int>(kUpdatePage));
    QVERIFY(ended.wait(30000));
    QCOMPARE(update->Messages()->toPlainText().split('\n').last(), Q("* 升级完成"));
    // The installed file must match what was served. This shows that the download, the digest
    // check and the install all ran against the HTTPS server.
    QFile installed(home + "notes");
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), QByteArray("news"));
  }
};

}  // namespace kest

QTEST_MAIN(kest::MainWindowLinksTest)
#include "main_window_links_qtest.moc"
