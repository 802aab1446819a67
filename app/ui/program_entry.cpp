#include "app/ui/program_entry.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/lang/language.h"
#include "app/lang/language_file_loader.h"
#include "app/link/autostart.h"
#include "app/link/driver_link.h"
#include "app/link/driver_service.h"
#include "app/link/process_info.h"
#include "app/link/program_folder.h"
#include "app/link/rule_lists.h"
#include "app/link/run_log.h"
#include "app/link/settings_store.h"
#include "app/link/single_instance.h"
#include "app/link/system_event_log.h"
#include "app/link/system_names.h"
#include "app/network/network_settings.h"
#include "app/network/smb_browser.h"
#include "app/tools/ip_location.h"
#include "app/ui/command_line.h"
#include "app/ui/commands/command_channel.h"
#include "app/ui/controllers/user_settings.h"
#include "app/ui/hint_style.h"
#include "app/ui/main_window.h"
#include "app/ui/pages/page_frame.h"
#include "app/ui/qt_translations.h"
#include "app/ui/termination_signal.h"

namespace kest {
namespace {

// The language setting as the language file loader takes it.
std::optional<int> LanguageSetting(const SettingsStore& settings) {
  const std::optional<std::int64_t> stored = ReadLanguageIndex(settings);
  if (!stored || *stored < INT32_MIN || *stored > INT32_MAX) return std::nullopt;
  return static_cast<int>(*stored);
}

// The installed launcher names itself; only an absolute path is taken.
std::string LauncherPath() {
  const char* launcher = std::getenv("KEST_LAUNCHER");
  if (launcher == nullptr || launcher[0] != '/') return {};
  return launcher;
}

bool RunsOffscreen() { return QGuiApplication::platformName() == QStringLiteral("offscreen"); }

void ReportNoDaemon() {
  const QString message = TranslateText(Text("无法打开网络程序"));
  if (RunsOffscreen()) {
    // Nobody could press the box's button.
    std::fprintf(stderr, "kest: %s\n", message.toLocal8Bit().constData());
    return;
  }
  QMessageBox::critical(nullptr, TranslateText(Text("错误")), message, QMessageBox::Ok);
}

}  // namespace

void PrepareApplication(QApplication& app) {
  app.setQuitOnLastWindowClosed(false);
  QApplication::setStyle(new HintStyle);
}

int RunProgram(int argc, char** argv) {
  // Read before the window system is touched: none of these needs a display.
  const std::vector<std::string> rawArguments(argv + 1, argv + argc);
  const StartRequest request = ReadCommandLine(rawArguments, DisplayEnvironmentFromProcess());
  switch (request.action) {
    case StartAction::kShowUsage:
      std::fputs(UsageText("kest").c_str(), stdout);
      return 0;
    case StartAction::kSendCommand: {
      // "kest --command TEXT" hands the text to the running instance and ends.
      QCoreApplication core(argc, argv);
      return SendCommand(QString::fromLocal8Bit(request.command.c_str())) ? 0 : 1;
    }
    case StartAction::kNoDisplay:
      std::fprintf(stderr, "%s\n", NoDisplayText("kest").c_str());
      return 1;
    case StartAction::kRun:
      break;
  }

  QApplication app(argc, argv);
  PrepareApplication(app);
  const QStringList arguments = app.arguments().mid(1);

  // The modules, in their order: program folder and debug privilege, the IP location
  // table, the rule lists, the language file, and last the run log's start line.
  const std::string folder = ProgramFolder();
  EnableDebugPrivilege(true);
  LocationLoad locations = LoadLocationTable();
  if (!locations.error.empty()) {
    std::fprintf(stderr, "kest: IPC.DAT: %s\n", locations.error.c_str());
    // The table stays empty for this run; the run log says why.
    AppendRunLogNote(folder, "IPC.DAT: " + locations.error);
  }
  // Kept for the whole run, shared read-only with the route trace's thread.
  SetProgramLocations(std::make_shared<const LocationTable>(std::move(locations.table)));
  AppRuleList appRules;
  PacketRuleList packetRules;
  IniSettingsStore settings(IniSettingsStore::DefaultPath());
  LoadLanguageFile(LanguageSetting(settings));
  const std::string programPath = QCoreApplication::applicationFilePath().toStdString();
  RunLogSession runLog({folder, ComputerName(), UserName(), programPath}, SystemSyslog());

  // Qt's standard buttons and dialogs in the language the window starts in; the language
  // menu changes them along with the window.
  const std::optional<std::int64_t> storedLanguage = ReadLanguageIndex(settings);
  InstallQtTranslations(
      QtTranslationLocale(storedLanguage && *storedLanguage >= 0 && *storedLanguage <= INT32_MAX
                              ? static_cast<int>(*storedLanguage)
                              : 0,
                          LanguageNames()));

  SingleInstance instance;
  if (!instance.Acquire() && instance.HeldByAnother()) {
    // The running instance may be hidden in the tray: bring its window forward, then end.
    SendCommand(QStringLiteral("show option"));
    return 0;
  }

  DriverLink link;
  SystemServiceControl services;
  const std::string socketPath = ReadControlSocketPath(settings);
  if (!OpenDriver(link, services, socketPath, folder)) ReportNoDaemon();

  MainWindow window({&link, &settings, &appRules, &packetRules, folder, programPath,
                     AutostartFolder(), arguments, socketPath, LauncherPath()});
  QObject::connect(&window, &MainWindow::programEnded, &app, &QCoreApplication::quit);
  TerminationSignal termination([&window] { window.RequestShutdown(); });
  // Listening only now: the single-instance lock is ours, so a socket left at the path is a
  // dead instance's.
  CommandServer commands;
  QObject::connect(&commands, &CommandServer::commandReceived, &window, &MainWindow::HandleCommand);
  if (!commands.Listen())
    std::fprintf(stderr, "kest: no command socket; --command cannot reach this instance\n");
  window.ShowAtStart();
  window.StartNetEnum(SmbBrowsers(ReadNetworkSettings(settings).clientConfig));
  const int status = app.exec();
  window.Shutdown();
  return status;
}

}  // namespace kest
