// The main window "Form1": the notebook of fourteen pages with the toolbar and menus that
// switch between them, the tray icon, the timers, the rule lists' pages and the user's
// settings. It is created once at program entry; its destruction is the program's shut-down.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/link/driver_link.h"
#include "app/link/rule_lists.h"
#include "app/link/settings_store.h"
#include "app/tools/server_settings.h"
#include "app/ui/controllers/link_session.h"
#include "app/ui/controllers/link_watch.h"
#include "app/ui/controllers/rule_files_session.h"
#include "app/ui/controllers/security_level.h"
#include "app/ui/controllers/user_settings.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QStackedWidget;

namespace kest {

class AboutPage;
class LogPage;
class NewsPage;
class UpdatePage;
class TracePage;
class ConnectionsView;
class IconCache;
class MonitorTick;
class PortsView;
class QueryPrompts;
class RecentEvents;
class SoundPlayer;
class ProgramLookSource;
class ProgramsView;
struct SortColumn;
class TrafficChart;
class TrafficFigures;
class HelpCommand;
class AppRulesPage;
class PacketRulesPage;
class SettingsPage;
class StatusPage;
class TrayIcon;
class NeighbourhoodPage;
class SharesPage;
class LocalShareSource;
class UsershareCommands;
class NetworkBrowser;

// What the window works with; the program entry owns all of it.
struct MainWindowSetup {
  DriverLink* link = nullptr;
  SettingsStore* settings = nullptr;
  AppRuleList* appRules = nullptr;
  PacketRuleList* packetRules = nullptr;
  std::string programFolder;    // ends in "/"
  std::string programPath;      // the program file: its version, and what autostart starts
  std::string autostartFolder;  // the desktop's autostart folder
  QStringList arguments;        // the command line after the program's name
  // The daemon's socket, for finding it again when it restarts; empty: no second attempt.
  std::string socketPath;
  // What the desktop starts at log-in when autorun is on: the installed launcher, or (empty)
  // the program file itself.
  std::string launcherPath;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kMonitorMilliseconds = 1000;
  static constexpr int kPollMilliseconds = 200;

  explicit MainWindow(MainWindowSetup setup);
  ~MainWindow() override;

  // Start-up step 12: the window shows, or (with "程序启动后窗口最小化" and without
  // "/option") only the tray icon does.
  void ShowAtStart();
  // Start-up step 13: the neighbourhood walk through `browsers`, which "刷新" uses again.
  // Without it the tree stays empty and nothing is asked of the network.
  void StartNetEnum(std::function<std::unique_ptr<NetworkBrowser>()> browsers);

  // A command from another instance: "quit" or "show option"; other texts do nothing.
  void HandleCommand(const QString& text);
  // The session is ending (log-off, shut-down, SIGTERM): the next close goes through.
  void RequestShutdown();
  // "退出(&X)": ExitOnClose on, then the close 10 ms later.
  void ExitProgram();
  // "退出" and a refused close.
  void HideToTray();
  // "打开窗口(&O)", the tray icon, "show option".
  void ShowFromTray();
  void SelectPage(int page);
  int CurrentPage() const;

  bool ShutdownRequested() const { return shutdownRequested_; }
  bool ExitOnClose() const { return exitOnClose_; }
  bool MinimiseToTray() const { return !exitOnClose_; }
  SecurityLevelControl& Levels() { return levels_; }
  // What the hidden "Test" button registers the daemon with; by default a systemd unit.
  void SetDriverInstaller(std::function<bool()> install) { installDriver_ = std::move(install); }
  // The shut-down; the destructor runs it when nobody did before. Runs once.
  void Shutdown();

 signals:
  // A close went through: the program ends.
  void programEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Building the window (main_window_menus.cpp and main_window_pages.cpp).
  void BuildPages();
  void BuildMonitorViews();
  void BuildMenus();
  void BuildToolBar();
  QMenu* BuildTrayMenu();
  QMenu* BuildLevelMenu(const QString& title, int group);
  QAction* PageAction(QMenu* menu, const char* name, std::string_view caption, int page);
  void AddLanguageMenu();
  void AddSkinItems();

  // Start-up steps.
  void SizeAndCaption();
  void ApplyLanguageIndex();
  void ReloadRules();
  // The status page's hidden "LRule": the start-up reload again, then the level's mode back.
  void ReloadRulesAgain();
  void InstallDriverService();
  void StartPrompts();
  std::string PacketRuleName(std::uint32_t ruleId) const;
  void ApplySwitches();
  void ConnectSwitches();

  // What the window says about the daemon's link and the rule files (main_window_link.cpp).
  void BuildStatusBar();
  void ShowLinkState();
  void ReportRulesSetAside(const std::vector<std::string>& setAside);
  // Rule files that could not be written: the changes live only in memory until a save works.
  void ReportRulesNotSaved(const std::vector<std::string>& files);
  // A line of the window's own in "最近事件", stamped like the daemon's.
  void AddWindowEvent(const QString& text);

  // Commands that reach outside the window (main_window_shell.cpp).
  void ShowHelp();
  void OpenWebSite();
  // "问题反馈": the prepared mail in the user's mail program.
  void SendFeedback();
  // "信息中心" and the page's "刷新".
  void RefreshNews();
  // "检查最新版本": the update page, and a run unless one is going.
  void StartUpdate();
  void UpdateEnded(int end);
  // The network pages (main_window_network.cpp).
  void BuildNetworkPages();
  // Page 9, route tracing (main_window_trace.cpp).
  void BuildTracePage();
  // The connections list's "追捕黑客": the trace page with the remote address traced.
  void TraceRemote(const QString& remoteColumn);
  // Pages 8 and 11, the neighbourhood and the shares (main_window_neighbourhood.cpp).
  void BuildNeighbourhoodPages();
  void ChooseSkin(const QString& caption);

  void PageShown(int page);
  void MarkLevel(int level);
  void ChooseLanguage(int language);
  void MonitorTimerTick();
  void PollTick();
  bool TrayAvailable() const;

  MainWindowSetup setup_;
  DriverLink& link_;
  SettingsStore& settings_;
  UserSettings stored_;
  SecurityLevelControl levels_;
  RuleFilesSession ruleFiles_;
  LinkSession linkSession_;
  std::string versionText_;
  std::unique_ptr<HelpCommand> help_;
  std::function<bool()> installDriver_;

  QStackedWidget* notebook_ = nullptr;
  StatusPage* statusPage_ = nullptr;
  AppRulesPage* appRulesPage_ = nullptr;
  PacketRulesPage* packetRulesPage_ = nullptr;
  SettingsPage* settingsPage_ = nullptr;
  AboutPage* aboutPage_ = nullptr;
  LogPage* logPage_ = nullptr;
  NewsPage* newsPage_ = nullptr;
  UpdatePage* updatePage_ = nullptr;
  TracePage* tracePage_ = nullptr;
  NeighbourhoodPage* neighbourhoodPage_ = nullptr;
  SharesPage* sharesPage_ = nullptr;
  std::unique_ptr<LocalShareSource> shareSource_;
  std::unique_ptr<UsershareCommands> usershares_;
  std::function<std::unique_ptr<NetworkBrowser>()> networkBrowsers_;
  ServerSettings servers_;
  // The monitor's views and what they share for the whole run.
  std::unique_ptr<ProgramLookSource> programLooks_;
  std::unique_ptr<IconCache> icons_;
  std::unique_ptr<SortColumn> sortColumn_;
  TrafficChart* chart_ = nullptr;
  TrafficFigures* figures_ = nullptr;
  ProgramsView* programsView_ = nullptr;
  PortsView* portsView_ = nullptr;
  ConnectionsView* connectionsView_ = nullptr;
  std::unique_ptr<MonitorTick> monitor_;
  // The daemon's questions and log records.
  std::unique_ptr<SoundPlayer> sound_;
  RecentEvents* recentEvents_ = nullptr;
  std::unique_ptr<QueryPrompts> prompts_;
  QMenu* viewMenu_ = nullptr;
  QMenu* skinMenu_ = nullptr;
  std::array<QActionGroup*, 3> levelGroups_{};
  TrayIcon* tray_ = nullptr;
  QLabel* linkStatus_ = nullptr;
  LinkWatch linkWatch_;

  QTimer monitorTimer_;
  QTimer pollTimer_;
  bool shutdownRequested_ = false;
  bool exitOnClose_ = false;
  bool shutDown_ = false;
};

}  // namespace kest
