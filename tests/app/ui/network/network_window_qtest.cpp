// Pages 8 and 11 in the main window: the walk started after the window shows, the share list
// rebuilt while its page is on view, and a shut-down that cuts a slow walk short.
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <fstream>

#include "app/link/settings_store.h"
#include "app/network/network_settings.h"
#include "app/ui/main_window.h"
#include "app/ui/page_table.h"
#include "app/ui/prompts/notify_dialog.h"
#include "tests/app/ui/network/scripted_browser.h"
#include "tests/app/ui/prompts/prompt_fixtures.h"
#include "tests/support/temp_folder.h"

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
  testing::TempFolder folder_, autostart_;
  MemorySettingsStore settings_;
  AppRuleList appRules_;
  PacketRuleList packetRules_;

  std::unique_ptr<MainWindow> MakeWindow(DriverLink& link) {
    return std::make_unique<MainWindow>(MainWindowSetup{&link,
                                                        &settings_,
                                                        &appRules_,
                                                        &packetRules_,
                                                        folder_.Folder(),
                                                        "/opt/kest/kest",
                                                        autostart_.Folder(),
                                                        {"/option"},
                                                        {},
                                                        {}});
  }

 private slots:
  void walksAfterStartAndListsSharesOnTheirPage() {
    if (QStandardPaths::findExecutable("testparm").isEmpty()) QSKIP("no testparm");
    const std::string config = folder_.File("smb.conf");
    std::ofstream(config) << "[global]\n  lock directory = " << folder_.Folder()
                          << "\n  state directory = " << folder_.Folder()
                          << "\n  cache directory = " << folder_.Folder()
                          << "\n[docs]\n  path = " << folder_.Folder()
                          << "\n  comment = Documents\n";
    settings_.WriteString("", kSambaConfigName, config);
    testing::TestDaemon daemon;
    DriverLink link;
    QVERIFY(link.Connect(daemon.server.SocketPath()));
    std::atomic<int> requests{0};
    auto window = MakeWindow(link);
    window->ShowAtStart();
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
    testing::TestDaemon daemon;
    DriverLink link;
    QVERIFY(link.Connect(daemon.server.SocketPath()));
    std::atomic<int> requests{0};
    auto window = MakeWindow(link);
    window->ShowAtStart();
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
