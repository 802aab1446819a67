// Pages 8 and 11 in the main window: the walk started after the window shows, the share list
// rebuilt while its page is on view, and a shut-down that cuts a slow walk short.
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <fstream>

#include "app/network/network_settings.h"
#include "app/ui/main_window.h"
#include "app/ui/page_table.h"
#include "app/ui/prompts/notify_dialog.h"  // MainWindow holds its dialog by QPointer
#include "tests/app/ui/network/scripted_browser.h"
#include "tests/app/ui/window_fixtures.h"

namespace kest {
namespace {

// One workgroup with three computers, each sharing "docs"; every request takes `delay`.
std::unique_ptr<NetworkBrowser> OneWorkgroup(std::chrono::milliseconds delay,
                                             std::atomic<int>& requests) {
  return std::make_unique<ScriptedBrowser>(
      std::vector<std::string>{"KESTNET"},
      ScriptedBrowser::Children{{"KESTNET", {"PC1", "PC2", "PC3"}}},
      ScriptedBrowser::Children{{"PC1", {"docs"}}, {"PC2", {"docs"}}, {"PC3", {"docs"}}}, delay,
      requests);
}

template <typename T>
T* Child(QWidget& window, const char* name) {
  return window.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

class NetworkWindowTest : public QObject {
  Q_OBJECT

 private:
  // A window over the rig, shown as "/option" shows it.
  static std::unique_ptr<MainWindow> ShownWindow(testing::WindowRig& rig) {
    MainWindowSetup setup = rig.Setup();
    setup.arguments = {"/option"};
    auto window = std::make_unique<MainWindow>(setup);
    window->ShowAtStart();
    return window;
  }

 private slots:
  void walksAfterStartAndListsSharesOnTheirPage() {
    if (QStandardPaths::findExecutable("testparm").isEmpty()) QSKIP("no testparm");
    testing::WindowRig rig;
    QVERIFY(rig.connected);
    const std::string folder = rig.folder.Folder();
    const std::string config = rig.folder.File("smb.conf");
    std::ofstream(config) << "[global]\n  lock directory = " << folder
                          << "\n  state directory = " << folder
                          << "\n  cache directory = " << folder << "\n[docs]\n  path = " << folder
                          << "\n  comment = Documents\n";
    rig.settings.WriteString("", kSambaConfigName, config);
    std::atomic<int> requests{0};
    auto window = ShownWindow(rig);
    auto* tree = Child<QTreeWidget>(*window, "TV");
    QVERIFY(tree != nullptr);
    QCOMPARE(tree->topLevelItemCount(), 0);  // nothing walks before step 13
    window->StartNetEnum(
        [&requests] { return OneWorkgroup(std::chrono::milliseconds(0), requests); });
    QTRY_COMPARE(tree->findItems("docs", Qt::MatchExactly | Qt::MatchRecursive).size(), 3);

    auto* list = Child<QTreeWidget>(*window, "ShareList");
    QVERIFY(list != nullptr);
    window->SelectPage(kSharesPage);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(4), QString("Documents"));
    // The monitor's ticks rebuild it while the page is on view.
    list->clear();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 1, 3000);
    window->Shutdown();
  }

  void shutDownCutsASlowWalkShort() {
    testing::WindowRig rig;
    QVERIFY(rig.connected);
    std::atomic<int> requests{0};
    auto window = ShownWindow(rig);
    window->StartNetEnum(
        [&requests] { return OneWorkgroup(std::chrono::milliseconds(300), requests); });
    auto* tree = Child<QTreeWidget>(*window, "TV");
    QTRY_VERIFY(!tree->findItems("KESTNET", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
    window->Shutdown();
    const int asked = requests;
    window.reset();  // waits for the request under way, and asks nothing after it
    QVERIFY(requests <= asked + 1);
    QVERIFY(requests < 5);  // a whole walk asks 5 times
  }
};

}  // namespace kest

QTEST_MAIN(kest::NetworkWindowTest)
#include "network_window_qtest.moc"
