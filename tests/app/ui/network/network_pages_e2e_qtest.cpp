// Pages 8 and 11 against a real Samba server in a network namespace of the test's own: the
// tree's texts and pictures as the page shows them, what a double click opens, and a share's
// current users (needs root; skips without).
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/network/samba_shares.h"
#include "app/network/smb_browser.h"
#include "app/ui/pages/neighbourhood_page.h"
#include "tests/support/samba_sandbox.h"

namespace kest {
namespace {

using pylo::testing::SambaSandbox;

QStringList Nodes(QTreeWidget* tree) {
  QStringList nodes;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    nodes << item->text(0) + "@" + QString::number(item->data(0, kImageIndexRole).toInt());
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
  return nodes;
}

}  // namespace

class NetworkPagesE2eTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<SambaSandbox> samba_;
  int home_ = -1;  // this thread's own network namespace, to go back to

 private slots:
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("needs root for network namespaces");
    dir_ = std::make_unique<QTemporaryDir>();
    samba_ = std::make_unique<SambaSandbox>(dir_->path().toStdString());
    QVERIFY(samba_->Start());
    // The page's walk thread starts from this thread, and takes its namespace along.
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    QVERIFY(home_ >= 0);
    const int client =
        ::open(("/run/netns/" + samba_->ClientNamespace()).c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(client >= 0);
    QCOMPARE(::setns(client, CLONE_NEWNET), 0);
    ::close(client);
  }

  void cleanupTestCase() {
    if (home_ >= 0) {
      ::setns(home_, CLONE_NEWNET);
      ::close(home_);
    }
    samba_.reset();
  }

  void walksTheServerAndOpensAShare() {
    std::vector<QUrl> opened;
    NeighbourhoodPage page(SmbBrowsers(samba_->ClientConfig()), nullptr, [&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    page.show();
    QSignalSpy ended(&page, &NeighbourhoodPage::walkEnded);
    // nmbd needs its time to become the workgroup's master browser: walk until it has.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(page.StartNetEnum());
    QVERIFY(ended.wait(60000));
    while (!Nodes(page.Tree()).contains("KESTSRV@4") && clock.elapsed() < 150000) {
      QTest::qWait(3000);
      page.Refresh();
      QVERIFY(ended.wait(60000));
    }
    const QStringList nodes = Nodes(page.Tree());
    QCOMPARE(nodes.mid(0, 4), (QStringList{QString::fromUtf8("整个网络@1"), "SMB Network@2",
                                           "KESTNET@3", "KESTSRV@4"}));
    QVERIFY(nodes.contains("docs@5"));
    QVERIFY(nodes.contains("music@5"));
    QVERIFY(!nodes.contains("admin$@5"));
    QVERIFY(!nodes.contains("IPC$@5"));

    const QList<QTreeWidgetItem*> docs =
        page.Tree()->findItems("docs", Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(docs.size(), 1);
    page.Tree()->setCurrentItem(docs.front());
    page.OpenSelected();
    QCOMPARE(opened.size(), std::size_t{1});
    QCOMPARE(opened.front().toString(), QString("smb://kestsrv/docs"));
  }

  void countsTheUsersOfAShare() {
    // A client that keeps "docs" open for as long as its input stays open.
    QProcess client;
    client.start("smbclient", {"-s", QString::fromStdString(samba_->ClientConfig()), "-N",
                               QString("//%1/docs").arg(SambaSandbox::kServerAddress)});
    QVERIFY(client.waitForStarted(5000));
    SambaSetup setup;
    setup.config = samba_->ServerConfig();
    SambaShares shares(setup);
    const auto docsUsers = [&shares] {
      const std::optional<std::vector<LocalShare>> listed = shares.Enumerate();
      if (!listed) return -1;
      for (const LocalShare& share : *listed) {
        if (share.name == "docs") return static_cast<int>(share.currentUses);
      }
      return -1;
    };
    // smbstatus answers in the background: its count shows on a later reading.
    QTRY_COMPARE_WITH_TIMEOUT(docsUsers(), 1, 20000);
    client.closeWriteChannel();
    QVERIFY(client.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(docsUsers(), 0, 20000);
  }
};

}  // namespace kest

QTEST_MAIN(kest::NetworkPagesE2eTest)
#include "network_pages_e2e_qtest.moc"
