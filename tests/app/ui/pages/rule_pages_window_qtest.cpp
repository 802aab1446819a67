// The rule pages inside the main window: the status page's hidden "LRule" and "Test" buttons,
// and what edits on the pages leave in the rule files when the program ends.
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/link/rule_files.h"
#include "app/link/settings_store.h"
#include "app/ui/main_window.h"
#include "app/ui/page_table.h"
#include "tests/app/ui/file_contents.h"
#include "tests/app/ui/pages/rule_page_fixtures.h"
#include "tests/support/temp_folder.h"

namespace kest::testing {
namespace {

// The daemon's logic behind its socket, a program folder, settings and the rule lists.
struct Machine {
  // The autostart folder is created on disk before any window gets it, and the link joins the
  // in-process daemon's socket here, so every window from Start finds the daemon already
  // connected.
  Machine() {
    std::filesystem::create_directories(autostart.Path());
    rig.link.Connect(rig.daemon.server.SocketPath());
  }
  // Each call builds a new window over the same link, lists, program folder and settings, so a
  // later Start sees what an earlier window left; the driver installer is replaced by a counter
  // that reports success without installing anything.
  std::unique_ptr<MainWindow> Start() {
    auto window = std::make_unique<MainWindow>(MainWindowSetup{&rig.link,
                                                               &settings,
                                                               &rig.appRules,
                                                               &rig.packetRules,
                                                               folder.Folder(),
                                                               "/opt/kest/kest",
                                                               autostart.Folder(),
                                                               {},
                                                               {},
                                                               {}});
    window->SetDriverInstaller([this] {
      ++installs;
      return true;
    });
    return window;
  }
  // Block-all is reported as kFilterBlockAll ahead of the filter mode, so a test can tell the
  // slider's zero position apart from the ordinary modes.
  std::uint32_t Mode() const {
    const pylo::DriverCore& core = rig.daemon.core;
    return core.mode.BlockAll() ? pylo::kFilterBlockAll : core.mode.FilterMode();
  }

  PageRig rig;
  TempFolder folder;
  TempFolder autostart;
  MemorySettingsStore settings;
  // Counts calls of the replaced driver installer; only the hidden "Test" button is expected to
  // raise it.
  int installs = 0;
};

// Finds the list by object name anywhere in the window, whichever page holds it.
QStringList RowsOf(MainWindow& window, const char* list) {
  return Rows(window.findChild<QListWidget*>(list));
}

}  // namespace

class RulePagesWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void hiddenButtonsReloadRulesAndInstall() {
    Machine machine;
    auto window = machine.Start();
    QPushButton* reload = Button(*window, "LRule");
    QPushButton* install = Button(*window, "Test");
    QVERIFY(reload && install);
    QVERIFY(reload->isHidden());
    QVERIFY(install->isHidden());
    QCOMPARE(reload->text(), QString("LRule"));
    QCOMPARE(install->text(), QString("Test"));

    // The files change behind the program's back; "LRule" reads them again.
    AppRuleList apps;
    // These lists are only written to the files; the window's own lists stay empty until "LRule"
    // reads the files.
    apps.Append(AppRule("/usr/bin/curl", 7, 0));
    PacketRuleList packets;
    packets.Append(PacketRule("web", 3, 4, pylo::kRuleFlagDisabled));
    QVERIFY(SaveAppRules(machine.folder.Folder(), apps));
    QVERIFY(SavePacketRules(machine.folder.Folder(), packets));
    // Moving to block-all before the reload lets the test see that the reload puts the shown level
    // back afterwards.
    window->findChild<QSlider*>("LevelSlider")->setValue(0);  // block everything
    QCOMPARE(machine.Mode(), pylo::kFilterBlockAll);
    // The count of mode requests before the reload, so the reload's own two requests can be
    // counted.
    const std::size_t modes = machine.rig.daemon.server.CountOf(pylo::kIoctlSetMode);
    reload->click();
    QCOMPARE(RowsOf(*window, "AppRuleList"), QStringList{"/usr/bin/curl +"});
    // The packet rule saved with kRuleFlagDisabled shows with "-", the app rule with "+".
    QCOMPARE(RowsOf(*window, "PacketRuleList"), QStringList{"web -"});
    QCOMPARE(machine.rig.DaemonAppRules(), QStringList{"/usr/bin/curl 7 0"});
    QCOMPARE(machine.rig.DaemonPacketTable(pylo::RuleProtocol::kTcp), QStringList{"-4"});
    // Filtering went to the rules for the reload and back to the level shown afterwards.
    QCOMPARE(machine.rig.daemon.server.CountOf(pylo::kIoctlSetMode), modes + 2);
    QCOMPARE(machine.Mode(), pylo::kFilterBlockAll);
    // A second reload replaces the lists; it does not add to them.
    reload->click();
    QCOMPARE(machine.rig.appRules.Size(), std::size_t{1});
    QCOMPARE(RowsOf(*window, "AppRuleList"), QStringList{"/usr/bin/curl +"});

    // Nothing before this click has run the installer.
    QCOMPARE(machine.installs, 0);
    install->click();
    QCOMPARE(machine.installs, 1);
  }

  void editsReachTheFilesAtExit() {
    Machine machine;
    // Filled before Start so the window shows these rules from its first paint.
    machine.rig.appRules.Append(AppRule("/bin/a", 0, 1));
    machine.rig.appRules.Append(AppRule("/bin/b", 7, 0));
    machine.rig.packetRules.Append(PacketRule("one", 4, 1));
    auto window = machine.Start();
    window->SelectPage(kAppRulesPage);
    auto* apps = window->findChild<RuleListPage*>("1");
    QVERIFY(apps);
    // Row 1 is "/bin/b"; moving it up gives the order b, a that the saved file is checked for
    // below.
    ClickRow(*apps, 1);
    Button(*apps, "AppRuleUp")->click();
    auto* packets = window->findChild<RuleListPage*>("2");
    ClickRow(*packets, 0);
    // Set up before the click, since the delete question is modal and the click does not return
    // until it is answered with Ok.
    ModalAnswer ok("DeleteQuestion", [](QWidget* box) {
      static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    Button(*packets, "PacketRuleDelete")->click();
    QVERIFY(ok.Acted());
    // Destroying the window is what writes the files; they are read only after this.
    window.reset();

    const auto savedApps = DecodeAppRuleFile(ReadBytes(AppRuleFilePath(machine.folder.Folder())));
    QVERIFY(savedApps);
    QCOMPARE(savedApps->size(), std::size_t{2});
    QCOMPARE((*savedApps)[0].path, std::string("/bin/b"));
    QCOMPARE((*savedApps)[1].path, std::string("/bin/a"));
    const auto savedPackets =
        DecodePacketRuleFile(ReadBytes(PacketRuleFilePath(machine.folder.Folder())));
    QVERIFY(savedPackets);
    // Deleting the only packet rule still leaves a file that decodes, to an empty list.
    QVERIFY(savedPackets->empty());
  }
};

}  // namespace kest::testing

QTEST_MAIN(kest::testing::RulePagesWindowTest)
#include "rule_pages_window_qtest.moc"
