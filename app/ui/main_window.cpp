#include "app/ui/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QThread>
#include <QToolTip>
#include <QWindowStateChangeEvent>
#include <chrono>

#include "app/lang/form_translation.h"
#include "app/lang/language.h"
#include "app/link/autostart.h"
#include "app/link/dorv_library.h"
#include "app/link/driver_service.h"
#include "app/link/file_version.h"
#include "app/link/local_addresses.h"
#include "app/link/rule_upload.h"
#include "app/network/samba_shares.h"
#include "app/ui/about/about_page.h"
#include "app/ui/help/help_command.h"
#include "app/ui/monitor/connections_view.h"
#include "app/ui/monitor/monitor_tick.h"
#include "app/ui/monitor/ports_view.h"
#include "app/ui/monitor/programs_view.h"
#include "app/ui/monitor/traffic_chart.h"
#include "app/ui/monitor/traffic_figures.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/app_rules_page.h"
#include "app/ui/pages/neighbourhood_page.h"
#include "app/ui/pages/packet_rules_page.h"
#include "app/ui/pages/page_frame.h"
#include "app/ui/pages/settings_page.h"
#include "app/ui/pages/status_page.h"
#include "app/ui/pages/trace_page.h"
#include "app/ui/program_looks.h"
#include "app/ui/prompts/notify_dialog.h"
#include "app/ui/prompts/query_prompts.h"
#include "app/ui/prompts/recent_events.h"
#include "app/ui/prompts/sound_player.h"
#include "app/ui/qt_translations.h"
#include "app/ui/tray_icon.h"
#include "app/ui/tray_images.h"

namespace kest {
namespace {

constexpr int kWindowWidth = 515;
constexpr int kWindowHeight = 395;

}  // namespace

MainWindow::MainWindow(MainWindowSetup setup)
    : setup_(std::move(setup)),
      link_(*setup_.link),
      settings_(*setup_.settings),
      stored_(ReadUserSettings(settings_)),
      levels_(link_, settings_,
              {[this](int level) { MarkLevel(level); }, [this] { SelectPage(kStatusPage); }}),
      ruleFiles_(setup_.programFolder, *setup_.appRules, *setup_.packetRules, link_),
      linkSession_({link_, setup_.socketPath, *setup_.appRules, *setup_.packetRules, ruleFiles_,
                    [this] { return FilterModeFor(levels_.Level()); }}),
      versionText_(GetFileVersionText(setup_.programPath)),
      help_(std::make_unique<HelpCommand>(setup_.programFolder)) {
  setObjectName("Form1");
  BuildPages();
  BuildMenus();
  BuildToolBar();
  tray_ = new TrayIcon(BuildTrayMenu(), this);
  connect(tray_, &TrayIcon::showRequested, this, &MainWindow::ShowFromTray);
  ConnectSwitches();
  BuildStatusBar();

  // The order matters: texts are translated before the rules fill the pages, the prompts run
  // before the level's mode lets questions come, and the switches take their stored state
  // last, so that their change actions write back only what differs.
  SizeAndCaption();
  aboutPage_->SetVersion(QString::fromStdString(versionText_));
  ApplyLanguageIndex();
  TranslateForm(this);
  AddSkinItems();
  ReloadRules();
  StartPrompts();
  levels_.ApplyStoredLevel();
  ApplySwitches();
  std::vector<std::string> addresses;
  ListLocalAddresses(addresses);
  settingsPage_->AddLocalAddresses(addresses);
  chart_->Prepare();
  AnnounceRunningVersion(setup_.programFolder, versionText_);
  ShowLinkState();

  connect(&monitorTimer_, &QTimer::timeout, this, &MainWindow::MonitorTimerTick);
  connect(&pollTimer_, &QTimer::timeout, this, &MainWindow::PollTick);
  monitorTimer_.start(kMonitorMilliseconds);
  pollTimer_.start(kPollMilliseconds);
  // The session manager asks before it logs off or shuts down: say yes, and let the close
  // that follows go through. The files are written now, in case the session does not wait.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
    shutdownRequested_ = true;
    ruleFiles_.SaveAll();
  });
}

MainWindow::~MainWindow() { Shutdown(); }

void MainWindow::SizeAndCaption() {
  resize(kWindowWidth, kWindowHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->availableGeometry();
    move(desktop.center() - QPoint(kWindowWidth / 2, kWindowHeight / 2));
  }
  setWindowTitle(Text("澄岚防火墙"));
  setWindowIcon(ShieldIcon());
  // Hints on a pale green ground.
  QPalette hints = QToolTip::palette();
  hints.setColor(QPalette::ToolTipBase, QColor(192, 255, 192));
  hints.setColor(QPalette::ToolTipText, Qt::black);
  QToolTip::setPalette(hints);
}

void MainWindow::ApplyLanguageIndex() {
  // Taken as stored, without a range check: a number with no texts shows the built-in ones.
  ProgramLanguage().SetCurrentLanguage(static_cast<int>(stored_.languageIndex));
  AddLanguageMenu();
}

void MainWindow::ReloadRules() {
  ReportRulesSetAside(ruleFiles_.Reload().setAside);
  appRulesPage_->Fill();
  packetRulesPage_->Fill();
}

void MainWindow::ReloadRulesAgain() {
  ReloadRules();
  // The reload switches filtering to the rules; a level that blocks or allows everything
  // keeps doing so, as the level shown says.
  link_.SetFilterMode(FilterModeFor(levels_.Level()));
}

void MainWindow::InstallDriverService() {
  SystemServiceControl services;
  const bool installed = installDriver_ ? installDriver_() : InstallDriver(services);
  if (!installed) qWarning("kest: the daemon could not be registered as a system service");
}

void MainWindow::StartPrompts() {
  QueryPromptsSetup prompts;
  prompts.programFolder = setup_.programFolder;
  prompts.level = [this] { return levels_.Level(); };
  prompts.soundAlarm = [this] { return stored_.soundAlarm; };
  prompts.ruleAdded = [this](const std::string& path, bool allow) {
    appRulesPage_->AppendRow(path, allow);
  };
  prompts.ruleName = [this](std::uint32_t ruleId) { return PacketRuleName(ruleId); };
  prompts.ownProcessId = static_cast<std::uint32_t>(QCoreApplication::applicationPid());
  prompts_ = std::make_unique<QueryPrompts>(link_, *setup_.appRules, *sound_, recentEvents_,
                                            std::move(prompts));
}

std::string MainWindow::PacketRuleName(std::uint32_t ruleId) const {
  return setup_.packetRules->Visit([ruleId](const std::vector<PacketRuleItem>& rules) {
    for (const PacketRuleItem& rule : rules) {
      if (rule.rule.ruleId == ruleId) return rule.name;
    }
    return std::string();
  });
}

void MainWindow::ConnectSwitches() {
  SettingsPage& page = *settingsPage_;
  connect(page.Autorun(), &QCheckBox::toggled, this, [this](bool on) {
    // Switching on writes the entry anew, so it starts the program from where it is now.
    const std::string& start =
        setup_.launcherPath.empty() ? setup_.programPath : setup_.launcherPath;
    SetAutostart(setup_.autostartFolder, on, start);
  });
  const auto store = [this](QCheckBox* box, StoredSwitch which) {
    connect(box, &QCheckBox::toggled, this,
            [this, which](bool on) { StoreSwitch(settings_, which, on); });
  };
  store(page.StartMinimised(), StoredSwitch::kStartMinimised);
  store(page.SoundAlarm(), StoredSwitch::kSoundAlarm);
  store(page.ShowOnHit(), StoredSwitch::kShowOnHit);
  store(page.UpdatePacketRules(), StoredSwitch::kUpdatePacketRules);
  connect(page.SoundAlarm(), &QCheckBox::toggled, this,
          [this](bool on) { stored_.soundAlarm = on; });
  connect(page.ExitOnClose(), &QCheckBox::toggled, this, [this](bool on) { exitOnClose_ = on; });
}

void MainWindow::ApplySwitches() {
  // A box given a state it did not have runs its change action, which writes the value back.
  SettingsPage& page = *settingsPage_;
  page.Autorun()->setChecked(IsAutostartEnabled(setup_.autostartFolder));
  page.SoundAlarm()->setChecked(stored_.soundAlarm);
  page.StartMinimised()->setChecked(stored_.startMinimised);
  page.ShowOnHit()->setChecked(stored_.showOnHit);
  page.UpdatePacketRules()->setChecked(stored_.updatePacketRules);
}

void MainWindow::ShowAtStart() {
  const bool optionArgument =
      !setup_.arguments.isEmpty() && setup_.arguments.front() == QStringLiteral("/option");
  if (TrayAvailable()) tray_->Show();
  if (stored_.startMinimised && !optionArgument) {
    // Minimised to the tray leaves only the icon; without a tray the taskbar keeps it.
    if (!TrayAvailable()) showMinimized();
    return;
  }
  show();
}

bool MainWindow::TrayAvailable() const { return TrayIcon::Available(); }

void MainWindow::HandleCommand(const QString& text) {
  if (text == QStringLiteral("quit")) {
    shutdownRequested_ = true;
    ExitProgram();
  } else if (text == QStringLiteral("show option")) {
    ShowFromTray();
  }
}

void MainWindow::RequestShutdown() {
  shutdownRequested_ = true;
  ExitProgram();
}

void MainWindow::ExitProgram() {
  if (!exitOnClose_) settingsPage_->ExitOnClose()->setChecked(true);
  QTimer::singleShot(10, this, [this] { close(); });
}

void MainWindow::HideToTray() {
  if (TrayAvailable()) {
    hide();
    tray_->Show();
  } else {
    // Without a tray a hidden window could not be found again: the taskbar keeps it.
    showMinimized();
  }
}

void MainWindow::ShowFromTray() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void MainWindow::SelectPage(int page) {
  if (page < 0 || page >= notebook_->count()) return;
  notebook_->setCurrentIndex(page);
}

int MainWindow::CurrentPage() const { return notebook_->currentIndex(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  if (exitOnClose_ || shutdownRequested_) {
    event->accept();
    emit programEnded();
    return;
  }
  event->ignore();
  HideToTray();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (isMinimized() && MinimiseToTray() && TrayAvailable()) {
    // Deferred: hiding inside the state change confuses some window managers.
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) hide();
    });
  }
}

void MainWindow::MarkLevel(int level) {
  statusPage_->ShowLevel(level);
  for (QActionGroup* group : levelGroups_) {
    const QList<QAction*> items = group->actions();
    if (level >= 0 && level < items.size()) items[level]->setChecked(true);
  }
}

void MainWindow::ChooseLanguage(int language) {
  TranslateForm(this, language);
  InstallQtTranslations(QtTranslationLocale(language, LanguageNames()));
  StoreLanguageIndex(settings_, language);
}

void MainWindow::MonitorTimerTick() {
  linkSession_.Tick();
  monitor_->Tick(CurrentPage());
  ShowLinkState();
  ReportRulesNotSaved(ruleFiles_.SaveIfDue(std::chrono::steady_clock::now()));
}

void MainWindow::PollTick() { prompts_->PollTick(); }

void MainWindow::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // A route trace going is asked to stop; nobody waits for its probe in progress.
  tracePage_->StopTrace();
  // The prompt thread is joined first, so nothing of it outlives the link and lists it uses.
  prompts_->Stop();
  // The page waits for the walk when it goes; told now, it ends within one request.
  neighbourhoodPage_->StopNetEnum();
  monitorTimer_.stop();
  pollTimer_.stop();
  linkSession_.End();
  prompts_.reset();
  AnnounceExit(setup_.programFolder, versionText_);
}

}  // namespace kest
