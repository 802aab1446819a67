// Page 8 against a network of the test's own: the tree's texts and pictures, opening, "刷新"
// and a walk cut short.
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>

#include "app/network/net_tree.h"
#include "app/ui/pages/neighbourhood_page.h"
#include "tests/app/ui/network/scripted_browser.h"

namespace kest {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A small network.
std::unique_ptr<NetworkBrowser> SmallNetwork(std::chrono::milliseconds delay,
                                             std::atomic<int>& requests) {
  return std::make_unique<ScriptedBrowser>(
      std::vector<std::string>{"KESTNET", "OTHER"},
      ScriptedBrowser::Children{{"KESTNET", {"PC1", "PC2"}}},
      ScriptedBrowser::Children{{"PC1", {"docs", "my docs/2"}}}, delay, requests);
}

// Every node as "text@image" with its depth shown by indentation dots.
QStringList Nodes(QTreeWidget* tree) {
  QStringList nodes;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    nodes << QString(depth, '.') + item->text(0) + "@" +
                 QString::number(item->data(0, kImageIndexRole).toInt());
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return nodes;
}

QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text) {
  const QList<QTreeWidgetItem*> found =
      tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.front();
}

}  // namespace

class NeighbourhoodPageTest : public QObject {
  Q_OBJECT

 private:
  std::vector<QUrl> opened_;
  std::atomic<int> requests_{0};

  std::unique_ptr<NeighbourhoodPage> MakePage(std::chrono::milliseconds delay) {
    auto page = std::make_unique<NeighbourhoodPage>(
        [this, delay] { return SmallNetwork(delay, requests_); }, nullptr,
        [this](const QUrl& url) {
          opened_.push_back(url);
          return true;
        });
    page->show();
    return page;
  }

  void DoubleClick(NeighbourhoodPage& page, const QString& text) {
    QTreeWidgetItem* node = Find(page.Tree(), text);
    QVERIFY(node != nullptr);
    page.Tree()->setCurrentItem(node);
    emit page.Tree()->itemDoubleClicked(node, 0);
  }

 private slots:
  void init() {
    opened_.clear();
    requests_ = 0;
  }

  void theWalkBuildsTheTreeAndNodesOpen() {
    auto page = MakePage(std::chrono::milliseconds(0));
    QSignalSpy ended(page.get(), &NeighbourhoodPage::walkEnded);
    QVERIFY(page->StartNetEnum());
    QVERIFY(!page->StartNetEnum());  // one walk at a time
    QVERIFY(ended.wait(5000));
    QCOMPARE(Nodes(page->Tree()),
             (QStringList{Q("整个网络@1"), ".SMB Network@2", "..KESTNET@3", "...PC1@4",
                          "....docs@5", "....my docs/2@5", "...PC2@4", "..OTHER@3"}));
    // Nodes are scrolled into view, which opens their parents.
    QVERIFY(Find(page->Tree(), "PC1")->parent()->isExpanded());

    DoubleClick(*page, "PC1");
    DoubleClick(*page, "my docs/2");
    DoubleClick(*page, "KESTNET");      // a workgroup opens nothing
    DoubleClick(*page, "SMB Network");  // nor does the provider
    DoubleClick(*page, Q("整个网络"));
    QCOMPARE(opened_.size(), std::size_t{2});
    // Computer names know no case; the address keeps them as a host name, in lower case.
    QCOMPARE(opened_[0].toString(), QString("smb://pc1"));
    QCOMPARE(opened_[1].toEncoded(), QByteArray("smb://pc1/my%20docs%2F2"));
  }

  void refreshCutsTheWalkShortAndStartsAnew() {
    auto page = MakePage(std::chrono::milliseconds(150));
    QSignalSpy ended(page.get(), &NeighbourhoodPage::walkEnded);
    QVERIFY(page->StartNetEnum());
    QTRY_VERIFY_WITH_TIMEOUT(Find(page->Tree(), "KESTNET") != nullptr, 5000);
    page->RefreshButton()->click();
    // The old walk ended before the tree was emptied; a new one runs.
    QCOMPARE(ended.count(), 1);
    QVERIFY(page->Walking());
    QVERIFY(!page->RefreshButton()->isEnabled());
    QVERIFY(ended.wait(10000));
    // One root: nothing of the old walk reached the new tree.
    QCOMPARE(page->Tree()->topLevelItemCount(), 1);
    QCOMPARE(Nodes(page->Tree()).size(), 8);
    QTRY_VERIFY_WITH_TIMEOUT(page->RefreshButton()->isEnabled(), 3000);
  }

  void theButtonStaysDisabledASecondAfterTheNewWalkStarts() {
    auto page = MakePage(std::chrono::milliseconds(0));
    QSignalSpy ended(page.get(), &NeighbourhoodPage::walkEnded);
    page->RefreshButton()->click();
    QVERIFY(ended.wait(5000));
    QTest::qWait(500);
    QVERIFY(!page->RefreshButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(page->RefreshButton()->isEnabled(), 2000);
  }

  void aPageThatGoesStopsItsWalk() {
    auto page = MakePage(std::chrono::milliseconds(200));
    QVERIFY(page->StartNetEnum());
    QTRY_VERIFY_WITH_TIMEOUT(page->Tree()->topLevelItemCount() == 1, 5000);
    page->StopNetEnum();
    const int asked = requests_;
    page.reset();  // waits for the walk, which asks nothing more
    QVERIFY(requests_ <= asked + 1);
  }
};

}  // namespace kest

QTEST_MAIN(kest::NeighbourhoodPageTest)
#include "neighbourhood_page_qtest.moc"
