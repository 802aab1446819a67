// The main window over the daemon's own logic behind a real control socket: what a fresh
// start stores and sends, the security level's modes, closing, ending and the language menu.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/lang/language.h"
#include "app/lang/language_file.h"
#include "app/link/autostart.h"
#include "app/link/rule_files.h"
#include "app/ui/main_window.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/settings_page.h"
#include "app/ui/program_entry.h"
#include "app/ui/prompts/notify_dialog.h"
#include "app/ui/skins/skins.h"
#include "app/ui/tray_images.h"
#include "driver/logic/clock.h"
#include "tests/app/ui/file_contents.h"
#include "tests/app/ui/prompts/prompt_fixtures.h"
#include "tests/support/control_test_server.h"
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

using testing::ControlTestServer;
using testing::DispatchTo;
using testing::ReadBytes;
using testing::ReadText;
using testing::TempFolder;

// Builds a QString from UTF-8 bytes, so the Chinese captions below compare exactly with the texts
// the window shows.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The daemon's logic behind its socket, a program folder, settings and the rule lists.
struct Machine {
  // The autostart folder must exist before a window reads or writes its entry there, and the link
  // connects before any Start, so each window begins with a reachable daemon unless a test closes
  // the link first.
  Machine() {
    std::filesystem::create_directories(autostart.Path());
    link.Connect(server.SocketPath());
  }

  // Each call makes a new window over the same link, settings and rule lists, so a second Start
  // sees what the first stored; "/opt/kest/kest" is the program path the autostart entry is
  // expected to name unless a launcher path is given.
  std::unique_ptr<MainWindow> Start(QStringList arguments = {}, std::string socketPath = {},
                                    std::string launcherPath = {}) {
    return std::make_unique<MainWindow>(MainWindowSetup{
        &link, &settings, &appRules, &packetRules, folder.Folder(), "/opt/kest/kest",
        autostart.Folder(), std::move(arguments), std::move(socketPath), std::move(launcherPath)});
  }

  // Counts the set-mode requests that reached the server, so tests can tell a mode that stayed
  // from one that was sent again.
  std::size_t ModeRequests() const { return server.CountOf(pylo::kIoctlSetMode); }
  // The daemon keeps block-all as rules plus a flag.
  std::uint32_t Mode() const {
    // With this mapping the tests expect 2 at level 0 and the plain filter mode at every other
    // level.
    return core.mode.BlockAll() ? pylo::kFilterBlockAll : core.mode.FilterMode();
  }

  testing::TestDaemon daemon;
  pylo::DriverCore& core = daemon.core;
  ControlTestServer& server = daemon.server;
  // Declared after daemon, so it is destroyed first and closes its connection while the server
  // still exists.
  DriverLink link;
  TempFolder folder;
  TempFolder autostart;
  MemorySettingsStore settings;
  AppRuleList appRules;
  PacketRuleList packetRules;
};

// The default value works as a sentinel: a name never written comes back as -12345, which becomes
// nullopt, so a missing switch can be told apart from one stored as 0.
std::optional<std::int64_t> Stored(const MemorySettingsStore& settings, const char* name) {
  const std::int64_t absent = -12345;
  const std::int64_t value = settings.ReadInteger("", name, absent);
  if (value == absent) return std::nullopt;
  return value;
}

// qFatal stops the whole run instead of returning null, so a renamed action fails at once rather
// than crashing later on a null pointer.
QAction* Item(MainWindow& window, const char* name) {
  auto* action = window.findChild<QAction*>(name);
  if (!action) qFatal("no action %s", name);
  return action;
}

// Walks the main, toolbar and tray level menus in that order and collects every checked item, so a
// consistent window yields one name per menu, in the order LevelMarks builds.
QStringList MarkedLevels(MainWindow& window) {
  QStringList marked;
  for (const char* menu : {"MainLevelMenu", "ToolLevelMenu", "TrayLevelMenu"}) {
    for (QAction* item : window.findChild<QMenu*>(menu)->actions()) {
      if (item->isChecked()) marked << item->objectName();
    }
  }
  return marked;
}

// Hidden to the tray; where the desktop has no tray, minimised so that it stays reachable.
bool HiddenOrMinimised(const MainWindow& window) {
  return !window.isVisible() || window.isMinimized();
}

// The expected marks for one level, e.g. "Medium" gives MainLevelMedium, ToolLevelMedium and
// TrayLevelMedium.
QStringList LevelMarks(const char* level) {
  return {QString("MainLevel") + level, QString("ToolLevel") + level, QString("TrayLevel") + level};
}

// The ask dialog, wherever it was parented.
bool FindDialog(kest::NotifyDialog*& found) {
  // Only a visible dialog counts; the out parameter is set only on success, so QTRY_VERIFY can
  // poll this until the question shows up.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<kest::NotifyDialog*>(widget); dialog && dialog->isVisible()) {
      found = dialog;
      return true;
    }
  }
  return false;
}

// A rule for one program path with access 7, shared by the tests that need a rule in the list
// before the window starts.
AppRuleItem RuleFor(const char* path) {
  AppRuleItem rule;
  rule.path = path;
  rule.rule.access = 7;
  return rule;
}

}  // namespace

// Each slot builds its own Machine; the program language and the application style sheet are
// process-wide, so the tests that change them put them back before they end.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void freshSettingsGiveTheDefaults() {
    Machine machine;
    auto window = machine.Start();
    // Level 2 stored as 4 - 2; the switches whose boxes changed from their design-time
    // state were written back, the others were not.
    QCOMPARE(Stored(machine.settings, "Level"), std::optional<std::int64_t>(2));
    QCOMPARE(Stored(machine.settings, "Sound"), std::optional<std::int64_t>(1));
    QCOMPARE(Stored(machine.settings, "updaterulep"), std::optional<std::int64_t>(0));
    QCOMPARE(Stored(machine.settings, "form"), std::nullopt);
    QCOMPARE(Stored(machine.settings, "disp"), std::nullopt);
    // The autostart entry is left alone on a fresh start.
    QVERIFY(!IsAutostartEnabled(machine.autostart.Folder()));
    QCOMPARE(window->Levels().Level(), 2);
    QCOMPARE(window->findChild<QSlider*>("LevelSlider")->value(), 2);
    QCOMPARE(MarkedLevels(*window), LevelMarks("Medium"));
    // A fresh window opens on the status page.
    QCOMPARE(window->CurrentPage(), int{kStatusPage});
    // The rule reload asks for mode 1, which level 2 keeps: one request.
    QCOMPARE(machine.Mode(), 1u);
    QCOMPARE(machine.ModeRequests(), std::size_t{1});
    QCOMPARE(window->windowTitle(), Q("澄岚防火墙"));
    QCOMPARE(window->size(), QSize(515, 395));
    QCOMPARE(window->findChild<QComboBox*>("LocalAddressBox")->itemText(0), QString("Auto"));
    // By default closing the window does not end the program.
    QVERIFY(!window->ExitOnClose());
  }

  void startsMinimisedUnlessOption() {
    Machine machine;
    {
      auto window = machine.Start();
      window->ShowAtStart();
      // Without "/option" the window starts hidden or minimised.
      QVERIFY(HiddenOrMinimised(*window));
    }
    auto window = machine.Start({"/option"});
    window->ShowAtStart();
    QVERIFY(window->isVisible());
    QVERIFY(!window->isMinimized());
  }

  void storedLevelIsApplied() {
    Machine machine;
    // Stored as 4 - level, so 4 means level 0, block-all; the window must apply it on start and
    // send mode 2.
    machine.settings.WriteInteger("", "Level", 4);  // level 0
    auto window = machine.Start();
    QCOMPARE(window->Levels().Level(), 0);
    QCOMPARE(machine.Mode(), 2u);
    QCOMPARE(MarkedLevels(*window), LevelMarks("BlockAll"));
  }

  void eachLevelSendsItsModeOnlyWhenItChanges() {
    Machine machine;
    auto window = machine.Start();
    window->SelectPage(kSettingsPage);
    static const char* const kLevelNames[] = {"BlockAll", "High", "Medium", "Low", "AllowAll"};
    struct Step {
      const char* how;
      int level;
      std::uint32_t mode;
      std::size_t requests;  // mode requests so far
    };
    // Traced from level 2, mode 1 and one request: High keeps mode 1, so still 1 request; BlockAll
    // sends 2 (2 requests); the slider at 4 sends 0 (3); ToolLevelLow sends 1 (4); the slider at 2
    // keeps mode 1, and Medium again changes nothing, so the count stays at 4.
    const Step steps[] = {
        {"MainLevelHigh", 1, 1, 1},  // 2 -> 1: the mode stays, nothing is sent
        {"TrayLevelBlockAll", 0, 2, 2}, {"slider", 4, 0, 3},
        {"ToolLevelLow", 3, 1, 4},      {"slider", 2, 1, 4},
        {"TrayLevelMedium", 2, 1, 4},  // the level it has already
    };
    for (const Step& step : steps) {
      if (QString(step.how) == "slider") {
        // Moving the slider must act like the menu items: same level, mode, stored value and
        // marks.
        window->findChild<QSlider*>("LevelSlider")->setValue(step.level);
      } else {
        Item(*window, step.how)->trigger();
      }
      QCOMPARE(window->Levels().Level(), step.level);
      QCOMPARE(machine.Mode(), step.mode);
      QCOMPARE(machine.ModeRequests(), step.requests);
      // E.g. level 3 is stored as 1 and level 0 as 4.
      QCOMPARE(Stored(machine.settings, "Level"), std::optional<std::int64_t>(4 - step.level));
      QCOMPARE(window->findChild<QSlider*>("LevelSlider")->value(), step.level);
      QCOMPARE(MarkedLevels(*window), LevelMarks(kLevelNames[step.level]));
      QCOMPARE(window->CurrentPage(), int{kStatusPage});
      window->SelectPage(kSettingsPage);
    }
  }

  // Four ways the program can be told to end; each row must end it exactly once and leave the same
  // state behind.
  void closeHidesAndExitEnds_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("tray exit") << "TrayExitItem";
    QTest::newRow("quit command") << "quit";
    QTest::newRow("session ends") << "shutdown";
    QTest::newRow("exit on close") << "ExitOnCloseBox";
  }

  void closeHidesAndExitEnds() {
    QFETCH(QString, how);
    Machine machine;
    // Added before the start so the rule files written at exit can be checked for it.
    machine.appRules.Append(RuleFor("/usr/bin/curl"));
    auto window = machine.Start({"/option"});
    window->ShowAtStart();
    // Counts programEnded, the only sign here that the program really ended rather than just hid.
    QSignalSpy ended(window.get(), &MainWindow::programEnded);

    // The close box and "退出" only hide; filtering goes on.
    window->close();
    QVERIFY(HiddenOrMinimised(*window));
    window->ShowFromTray();
    QVERIFY(!HiddenOrMinimised(*window));
    Item(*window, "HideItem")->trigger();
    QVERIFY(HiddenOrMinimised(*window));
    // The toolbar's "退出" button must behave like the close box and hide only.
    Item(*window, "ToolButton11")->trigger();
    QCOMPARE(ended.count(), 0);
    // Filtering is still on at level 2's mode after all the hiding.
    QCOMPARE(machine.Mode(), 1u);

    // "quit" is exact: other texts do nothing.
    window->HandleCommand("Quit");
    window->HandleCommand("quit ");
    // Gives any queued ending a chance to run, so the zero below means the near-miss commands were
    // really ignored.
    QTest::qWait(30);
    QCOMPARE(ended.count(), 0);

    if (how == "quit") {
      window->HandleCommand(how);
    } else if (how == "shutdown") {
      window->RequestShutdown();
    } else if (how == "ExitOnCloseBox") {
      window->findChild<QCheckBox*>("ExitOnCloseBox")->setChecked(true);
      // Ticking the box turns off minimising to the tray, so the following close ends the program.
      QVERIFY(!window->MinimiseToTray());
      window->close();
    } else {
      Item(*window, "TrayExitItem")->trigger();
    }
    // QTRY because the ending may arrive through the event loop rather than during the call.
    QTRY_COMPARE(ended.count(), 1);
    // Destroying the window completes the exit: the mode goes back to 0 and both rule files are
    // written.
    window.reset();
    QCOMPARE(machine.Mode(), 0u);
    const auto appRules = DecodeAppRuleFile(ReadBytes(AppRuleFilePath(machine.folder.Folder())));
    QVERIFY(appRules.has_value());
    QCOMPARE(appRules->size(), std::size_t{1});
    QCOMPARE(appRules->front().path, std::string("/usr/bin/curl"));
    QVERIFY(DecodePacketRuleFile(ReadBytes(PacketRuleFilePath(machine.folder.Folder()))));
    // The in-memory list is emptied at exit once its contents are on disk.
    QCOMPARE(machine.appRules.Size(), std::size_t{0});
  }

  void showOptionShowsTheWindow() {
    Machine machine;
    auto window = machine.Start();
    window->ShowAtStart();
    // The command brings the window up even after ShowAtStart hid or minimised it.
    window->HandleCommand("show option");
    QVERIFY(window->isVisible());
    QVERIFY(!window->isMinimized());
  }

  void switchesAreStoredWhenTheyChange() {
    Machine machine;
    auto window = machine.Start();
    const struct {
      const char* box;
      const char* value;
    } switches[] = {{"ShowOnHitBox", "disp"},
                    {"SoundAlarmBox", "Sound"},
                    {"StartMinimisedBox", "form"},
                    {"UpdatePacketRulesBox", "updaterulep"}};
    // Each box is flipped twice, so both 1 and 0 are checked to be written at once, whatever the
    // box's starting state.
    for (const auto& which : switches) {
      auto* box = window->findChild<QCheckBox*>(which.box);
      box->setChecked(!box->isChecked());
      QCOMPARE(Stored(machine.settings, which.value),
               std::optional<std::int64_t>(box->isChecked() ? 1 : 0));
      box->setChecked(!box->isChecked());
      QCOMPARE(Stored(machine.settings, which.value),
               std::optional<std::int64_t>(box->isChecked() ? 1 : 0));
    }
  }

  void autorunRewritesTheEntryWithTheCurrentPath() {
    Machine machine;
    // An entry left by an older install, starting the program from elsewhere.
    SetAutostart(machine.autostart.Folder(), true, "/old/place/kest");
    auto window = machine.Start();
    const std::string entry = machine.autostart.File("kest.desktop");
    QVERIFY(ReadText(entry).find("/opt/kest/kest") != std::string::npos);
    auto* box = window->findChild<QCheckBox*>("AutorunBox");
    QVERIFY(box->isChecked());
    box->setChecked(false);
    // Unticking removes the entry file rather than disabling it in place.
    QVERIFY(!std::filesystem::exists(entry));
    box->setChecked(true);
    QVERIFY(ReadText(entry).find("/opt/kest/kest") != std::string::npos);

    // Installed, the desktop starts the launcher, which gives the program its folder.
    window.reset();
    auto installed = machine.Start({}, {}, "/usr/local/bin/kest");
    QVERIFY(ReadText(entry).find("/usr/local/bin/kest") != std::string::npos);
    QVERIFY(ReadText(entry).find("/opt/kest/kest") == std::string::npos);
  }

  void refusedRuleFileIsKeptAside() {
    Machine machine;
    const std::string path = AppRuleFilePath(machine.folder.Folder());
    // Contents the decoder cannot read, so the start must refuse the file.
    std::ofstream(path) << "not a rule file";
    auto window = machine.Start();
    QCOMPARE(machine.appRules.Size(), std::size_t{0});
    const std::vector<std::string> names = machine.folder.Names();
    const auto aside = std::find_if(names.begin(), names.end(), [](const std::string& name) {
      // The refused file is renamed with this prefix and a suffix, so the test searches for it
      // instead of naming it.
      return name.starts_with("rulea.dat.refused-");
    });
    QVERIFY(aside != names.end());
    QCOMPARE(ReadText(machine.folder.File(*aside)), std::string("not a rule file"));
    // The user is told in the window where the file went.
    auto* events = window->findChild<QListWidget*>("RecentEvents");
    QVERIFY(events && events->count() >= 1);
    const QString told = events->item(0)->text();
    // The message must name the new path in full, checked on the next line.
    QVERIFY(told.contains(Q("规则文件无法读取，已另存为 ")));
    QVERIFY(told.contains(QString::fromStdString(machine.folder.File(*aside))));
    window.reset();
    // The exit wrote the (empty) list; the user's old file is still there beside it.
    QVERIFY(DecodeAppRuleFile(ReadBytes(path)).has_value());
    QVERIFY(std::filesystem::exists(machine.folder.File(*aside)));
  }

  void languageMenuRetranslatesAndIsStored() {
    // A two-language file held in memory: the first line names the languages, and each key under
    // [Form1] gives one text per language, separated by "|".
    const QByteArray file = Q("中文|English\n\n\n[Form1]\nCaption=澄岚防火墙|Firewall\n"
                              "SoundAlarmBox.Caption=声音报警|Sound alarm\n")
                                .toUtf8();
    // Loaded before the window is made, so the window builds its language menu from it.
    ProgramLanguage().Load(ParseLanguageFile(std::as_bytes(std::span(file.data(), file.size()))),
                           {});
    Machine machine;
    auto window = machine.Start();
    auto* menu = window->findChild<QMenu*>("LanguageMenu");
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions()[1]->text(), QString("English"));
    // Choosing English retranslates the open window at once and stores its index, 1.
    menu->actions()[1]->trigger();
    QCOMPARE(window->windowTitle(), QString("Firewall"));
    QCOMPARE(window->findChild<QCheckBox*>("SoundAlarmBox")->text(), QString("Sound alarm"));
    QCOMPARE(Stored(machine.settings, "Lang"), std::optional<std::int64_t>(1));
    menu->actions()[0]->trigger();
    QCOMPARE(window->windowTitle(), Q("澄岚防火墙"));
    QCOMPARE(Stored(machine.settings, "Lang"), std::optional<std::int64_t>(0));

    // The next start comes up in the stored language.
    window->findChild<QMenu*>("LanguageMenu")->actions()[1]->trigger();
    window.reset();
    auto again = machine.Start();
    QCOMPARE(again->windowTitle(), QString("Firewall"));
    // The language is program-wide; resetting it to the default keeps later tests on the Chinese
    // captions.
    ProgramLanguage().Load(std::nullopt, {});
    ProgramLanguage().SetCurrentLanguage(0);
  }

  void rememberedAnswerLandsOnPageOne() {
    Machine machine;
    machine.appRules.Append(RuleFor("/usr/bin/curl"));
    auto window = machine.Start();
    auto* rows = window->findChild<QListWidget*>("AppRuleList");
    // The rule added before the start is listed as the only row.
    QCOMPARE(rows->count(), 1);

    // At level 2 the question is asked; the user ticks the box and allows.
    machine.daemon.QueueQuestion("wget", 7);
    NotifyDialog* dialog = nullptr;
    QTRY_VERIFY(FindDialog(dialog));
    dialog->findChild<QCheckBox*>("RememberBox")->setChecked(true);
    dialog->findChild<QPushButton*>("AllowBtn")->click();
    QTRY_COMPARE(machine.daemon.resumed.Resumed(), std::vector<bool>{true});
    // Ticking the remember box adds an allowed, checked rule for wget, both on screen and in the
    // rule list.
    QTRY_COMPARE(rows->count(), 2);
    QCOMPARE(rows->item(1)->text(), QString("wget"));
    QCOMPARE(rows->item(1)->checkState(), Qt::Checked);
    QCOMPARE(machine.appRules.Size(), std::size_t{2});

    // The program's next question is answered by its new rule, with no dialog.
    machine.daemon.QueueQuestion("wget", 8);
    // The second question is resumed as allowed by the new rule, and no dialog opens for it.
    QTRY_COMPARE(machine.daemon.resumed.Resumed(), (std::vector<bool>{true, true}));
    QVERIFY(!FindDialog(dialog));
  }

  void exitLeavesNoProgramWaiting() {
    Machine machine;
    auto window = machine.Start();
    machine.daemon.QueueQuestion("wget", 7);
    machine.daemon.QueueQuestion("curl", 8);
    NotifyDialog* dialog = nullptr;
    QTRY_VERIFY(FindDialog(dialog));
    // The first question is on screen, the second waits behind it; the program ends.
    window.reset();
    // The open dialog counts as denied; the question nobody saw passes, as all traffic now does.
    QCOMPARE(machine.daemon.resumed.Resumed(), (std::vector<bool>{false, true}));
    // After the exit every mode is off, which is why the unseen question could pass.
    QCOMPARE(machine.Mode(), 0u);
  }

  void trayIconCyclesWithItsHint() {
    Machine machine;
    auto window = machine.Start();
    auto* tray = window->findChild<QSystemTrayIcon*>("TrayIcon");
    QVERIFY(tray);
    QCOMPARE(tray->toolTip(), Q("澄岚防火墙"));
    const qint64 first = tray->icon().cacheKey();
    // The icon must change within two seconds: it cycles while all is well.
    QTRY_VERIFY_WITH_TIMEOUT(tray->icon().cacheKey() != first, 2000);
    // The tray menu holds what ends and what shows the program.
    QStringList items;
    for (QAction* item : tray->contextMenu()->actions()) items << item->objectName();
    QCOMPARE(items,
             (QStringList{"TrayOpenItem", "TrayLevelItem", "TrayHelpItem", "", "TrayExitItem"}));
  }

  void aRestartedDaemonGetsItsRulesAndModeBack() {
    Machine machine;
    machine.appRules.Append(RuleFor("/usr/bin/curl"));
    const std::string path = machine.server.SocketPath();
    // Passing the socket path lets the window reconnect there after the first server stops.
    auto window = machine.Start({}, path);
    // Level 0, so the restarted daemon must be seen to get block-all back.
    window->findChild<QSlider*>("LevelSlider")->setValue(0);
    machine.server.Stop();

    // The daemon comes back with nothing: no rules, filtering off.
    testing::FakeTransport transport;
    pylo::SteppingClock clock;
    pylo::DriverCore restarted{clock, transport};
    ControlTestServer again(DispatchTo(restarted), path);
    // Up to ten seconds for the window to notice the new server, reconnect and resend both the
    // mode and its rule list.
    QTRY_VERIFY_WITH_TIMEOUT(restarted.mode.BlockAll(), 10000);
    const auto rules = restarted.appRules.Acquire();
    QVERIFY(rules);
    QCOMPARE(rules->Rules().size(), std::size_t{1});
    QCOMPARE(rules->PathOf(0), std::string_view("/usr/bin/curl"));
    window.reset();
    // The exit also switches the restarted daemon's filtering off.
    QCOMPARE(restarted.mode.FilterMode(), 0u);
    QVERIFY(!restarted.mode.BlockAll());
  }

  void titleIsTheProductNameAlone() {
    // The window system adds the application's display name to every title that does not end
    // in it: the program sets none, so the title stays as it is.
    PrepareApplication(*qApp);
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    Machine machine;
    auto window = machine.Start();
    QCOMPARE(window->windowTitle(), Q("澄岚防火墙"));
  }

  // Nothing filters while the daemon is away: the status bar, the tray and "最近事件" say so,
  // the clock keeps going, the figures grey out; all of it goes back when the daemon returns.
  void aDaemonThatGoesAwayIsShownEverywhere() {
    Machine machine;
    const std::string path = machine.server.SocketPath();
    auto window = machine.Start({}, path);
    auto* status = window->findChild<QLabel*>("LinkStatusLabel");
    auto* tray = window->findChild<QSystemTrayIcon*>("TrayIcon");
    auto* events = window->findChild<QListWidget*>("RecentEvents");
    auto* clock = window->findChild<QLabel*>("DateTimeLabel");
    auto* figures = window->findChild<QTableWidget*>("TrafficTable");
    QVERIFY(status && tray && events && clock && figures);
    QCOMPARE(status->text(), Q("已连接网络程序"));
    QCOMPARE(events->count(), 0);

    machine.server.Stop();
    // Up to ten seconds for the window to notice the dropped link.
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(Q("未连接网络程序")), 10000);
    QVERIFY(window->statusBar()->isVisibleTo(window.get()));
    // The status bar must be shown and tall enough for the label's text, not collapsed.
    QVERIFY(window->statusBar()->minimumHeight() > status->fontMetrics().height());
    QVERIFY(tray->toolTip().contains(Q("未连接网络程序")));
    QCOMPARE(events->count(), 1);
    QVERIFY(events->item(0)->text().contains(Q("与网络程序的连接已断开")));
    QVERIFY(!figures->isEnabled());
    // The lost picture stands still instead of cycling as if all were well.
    const qint64 lostPicture = tray->icon().cacheKey();
    const QImage lostImage = tray->icon().pixmap(32).toImage();
    // The lost picture must differ from every animation frame, so it cannot be mistaken for a
    // cycling icon.
    for (const QIcon& frame : TrayFrames()) QVERIFY(frame.pixmap(32).toImage() != lostImage);
    const QString shownTime = clock->text();
    // More than a second: long enough for the clock label to move and for a cycling icon to
    // change.
    QTest::qWait(1200);
    QCOMPARE(tray->icon().cacheKey(), lostPicture);
    QVERIFY(clock->text() != shownTime);
    QCOMPARE(events->count(), 1);  // one line for the loss, not one a second

    testing::FakeTransport transport;
    pylo::SteppingClock steps;
    pylo::DriverCore restarted{steps, transport};
    // A fresh daemon on the same socket path stands for the daemon's return.
    ControlTestServer again(DispatchTo(restarted), path);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), Q("已连接网络程序"), 10000);
    QCOMPARE(tray->toolTip(), Q("澄岚防火墙"));
    QVERIFY(figures->isEnabled());
    // One line for the loss and one for the return.
    QCOMPARE(events->count(), 2);
    QVERIFY(events->item(1)->text().contains(Q("已重新连接网络程序")));
    window.reset();
  }

  // A skin colours the window; it must not push toolbar buttons into the overflow arrow or
  // clip the figures' "合计" row.
  void skinsKeepTheLayout_data() {
    QTest::addColumn<QString>("skin");
    QTest::newRow("plain") << QString(kNoSkin);
    QTest::newRow("Dark") << "Dark.skn";
    QTest::newRow("Green") << "Green.skn";
  }
  void skinsKeepTheLayout() {
    QFETCH(QString, skin);
    Machine machine;
    auto window = machine.Start({"/option"});
    window->ShowAtStart();
    // The window must be on screen before the skin is applied, so the layout below is the real
    // one.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Skins are read from the app folder beside the test sources; "plain" applies no skin.
    QVERIFY(ApplySkin(std::string(QT_TESTCASE_SOURCEDIR) + "/../app/", skin));
    // Lets the style change and the layout it causes settle before measuring.
    QTest::qWait(50);
    auto* tools = window->findChild<QToolBar*>();
    QVERIFY(tools);
    // The toolbar's overflow arrow; it may not exist at all when every button fits.
    auto* overflow = tools->findChild<QToolButton*>("qt_toolbar_ext_button");
    QVERIFY(!overflow || !overflow->isVisible());
    auto* figures = window->findChild<QTableWidget*>("TrafficTable");
    // Row 2 is the table's last row, the "合计" row; its bottom must lie inside the viewport.
    const int lastRowEnd = figures->rowViewportPosition(2) + figures->rowHeight(2);
    QVERIFY2(
        lastRowEnd <= figures->viewport()->height(),
        qPrintable(
            QString("row ends at %1 of %2").arg(lastRowEnd).arg(figures->viewport()->height())));
    // The skin is applied to the whole application, so it is cleared for the tests that follow.
    qApp->setStyleSheet(QString());
  }

  void startedWithoutTheDaemonSaysSo() {
    Machine machine;
    // The link is closed before the start, so the window comes up without a daemon.
    machine.link.CloseDriver();
    auto window = machine.Start();
    QVERIFY(window->findChild<QLabel*>("LinkStatusLabel")->text().startsWith(Q("未连接网络程序")));
    QVERIFY(window->findChild<QSystemTrayIcon*>("TrayIcon")->toolTip().contains(Q("未连接")));
    auto* events = window->findChild<QListWidget*>("RecentEvents");
    // Exactly one event line tells the user about it.
    QCOMPARE(events->count(), 1);
    QVERIFY(events->item(0)->text().endsWith(Q(" 无法连接网络程序，防火墙没有过滤")));
  }

  void withoutTheDaemonTheWindowStillRuns() {
    Machine machine;
    machine.link.CloseDriver();
    auto window = machine.Start();
    // The level still changes and is stored as 4 - 0 = 4, but with no link no mode request is
    // sent.
    window->findChild<QSlider*>("LevelSlider")->setValue(0);
    QCOMPARE(window->Levels().Level(), 0);
    QCOMPARE(Stored(machine.settings, "Level"), std::optional<std::int64_t>(4));
    QCOMPARE(machine.ModeRequests(), std::size_t{0});
  }
};

}  // namespace kest

// QTEST_MAIN makes the application and runs the slots; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(kest::MainWindowTest)
#include "main_window_qtest.moc"
