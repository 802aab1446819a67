// The program as its user starts it: one instance per user, commands from a later start, and
// the end through SIGTERM, with the daemon's own logic behind a real control socket.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/link/rule_files.h"
#include "app/link/single_instance.h"
#include "app/ui/commands/command_channel.h"
#include "driver/logic/clock.h"
#include "tests/app/ui/file_contents.h"
#include "tests/support/control_test_server.h"
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

using testing::ControlTestServer;
using testing::DispatchTo;
using testing::ReadBytes;
using testing::ReadText;
using testing::TempFolder;

constexpr int kWaitMs = 20000;

int CountOf(const std::string& text, const std::string& word) {
  int count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

// A program folder and a runtime folder of its own, and the daemon's logic to talk to.
struct Desktop {
  Desktop() {
    std::filesystem::create_directories(runtime.Path());
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
    // A client configuration that does not load keeps the neighbourhood walk off the network.
    std::ofstream(home.File("kest.ini")) << "ControlSocket=\"" << server.SocketPath() << "\"\n"
                                         << "SmbClientConf=\"" << home.File("none.conf") << "\"\n";
  }

  std::unique_ptr<QProcess> Start(const QStringList& arguments, bool withDisplay = true) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(name);
    environment.insert("KEST_HOME", QString::fromStdString(home.Folder()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.File("config")));
    if (withDisplay) environment.insert("QT_QPA_PLATFORM", "offscreen");
    process->setProcessEnvironment(environment);
    process->start(KEST_PROGRAM, arguments);
    return process;
  }

  // Started, connected and listening for commands.
  bool WaitReady() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs) {
      if (server.CountOf(pylo::kIoctlSetMode) > 0 &&
          std::filesystem::exists(runtime.Path() / "kest-command")) {
        return true;
      }
      QTest::qWait(50);
    }
    return false;
  }

  std::uint32_t Mode() const { return core.mode.FilterMode(); }

  std::string RunLog() const {
    std::string all;
    const auto folder = home.Path() / "runlog";
    if (!std::filesystem::exists(folder)) return all;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      all += ReadText(file.path());
    }
    return all;
  }

  pylo::SteppingClock clock;
  testing::FakeTransport transport;
  pylo::DriverCore core{clock, transport};
  ControlTestServer server{DispatchTo(core)};
  TempFolder home;
  TempFolder runtime;
};

bool EndedCleanly(QProcess& process) {
  return process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

}  // namespace

class ProgramEntryTest : public QObject {
  Q_OBJECT

 private slots:
  void secondStartEndsSilentlyAndQuitEndsTheFirst() {
    Desktop desktop;
    auto first = desktop.Start({});
    QVERIFY(desktop.WaitReady());
    QCOMPARE(desktop.Mode(), 1u);

    auto second = desktop.Start({"/option"});
    QVERIFY(EndedCleanly(*second));
    QCOMPARE(second->readAllStandardOutput(), QByteArray());
    QCOMPARE(first->state(), QProcess::Running);
    // The second start never reached the daemon: one mode request, the first's.
    QCOMPARE(desktop.server.CountOf(pylo::kIoctlSetMode), std::size_t{1});

    auto command = desktop.Start({"--command", "quit"});
    QVERIFY(EndedCleanly(*command));
    QVERIFY(EndedCleanly(*first));
    QCOMPARE(desktop.Mode(), 0u);
    QVERIFY(DecodeAppRuleFile(ReadBytes(AppRuleFilePath(desktop.home.Folder()))));
    QVERIFY(DecodePacketRuleFile(ReadBytes(PacketRuleFilePath(desktop.home.Folder()))));
    // Both starts left their start and close lines; the command sender is no instance.
    const std::string log = desktop.RunLog();
    QCOMPARE(CountOf(log, " start "), 2);
    QCOMPARE(CountOf(log, " close "), 2);
  }

  // A location table that cannot be inflated leaves every location empty; the program starts
  // all the same, and the run log says why.
  void damagedLocationTableIsNamedInTheRunLog() {
    Desktop desktop;
    std::ofstream(desktop.home.File("IPC.DAT"), std::ios::binary) << "not a zlib stream";
    auto program = desktop.Start({});
    QVERIFY(desktop.WaitReady());
    auto command = desktop.Start({"--command", "quit"});
    QVERIFY(EndedCleanly(*command));
    QVERIFY(EndedCleanly(*program));
    const std::string log = desktop.RunLog();
    QVERIFY2(log.find("IPC.DAT") != std::string::npos && log.find("zlib") != std::string::npos,
             log.c_str());
  }

  // The running instance may be hidden in the tray: a second start asks it to show its window.
  // This test stands in for the running instance, holding its lock and its command socket.
  void secondStartBringsTheRunningWindowForward() {
    Desktop desktop;
    SingleInstance running(desktop.runtime.Path().string());
    QVERIFY(running.Acquire());
    CommandServer commands;
    QVERIFY(commands.Listen(
        QString::fromStdString((desktop.runtime.Path() / "kest-command").string())));
    QSignalSpy received(&commands, &CommandServer::commandReceived);
    auto second = desktop.Start({});
    QVERIFY(EndedCleanly(*second));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kWaitMs);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("show option"));
    QCOMPARE(desktop.server.CountOf(pylo::kIoctlSetMode), std::size_t{0});
  }

  void helpAndAStartWithoutDisplayNeedNoWindowSystem() {
    Desktop desktop;
    auto help = desktop.Start({"--help"}, false);
    QVERIFY(EndedCleanly(*help));
    const QString usage = QString::fromUtf8(help->readAllStandardOutput());
    QVERIFY(usage.contains("/option"));
    QVERIFY(usage.contains("--command TEXT"));

    auto start = desktop.Start({}, false);
    QVERIFY(start->waitForFinished(kWaitMs));
    QCOMPARE(start->exitStatus(), QProcess::NormalExit);
    QCOMPARE(start->exitCode(), 1);
    const QByteArray said = start->readAllStandardError();
    QVERIFY(said.contains("no display"));
    QCOMPARE(said.count('\n'), 1);
    QCOMPARE(desktop.server.CountOf(pylo::kIoctlSetMode), std::size_t{0});
  }

  void commandWithoutARunningInstanceFails() {
    Desktop desktop;
    auto command = desktop.Start({"--command", "quit"});
    QVERIFY(command->waitForFinished(kWaitMs));
    QCOMPARE(command->exitCode(), 1);
  }

  void terminationSwitchesFilteringOff() {
    Desktop desktop;
    auto first = desktop.Start({});
    QVERIFY(desktop.WaitReady());
    first->terminate();  // SIGTERM, as the session sends it
    QVERIFY(EndedCleanly(*first));
    QCOMPARE(desktop.Mode(), 0u);
    QVERIFY(std::filesystem::exists(AppRuleFilePath(desktop.home.Folder())));
  }
};

}  // namespace kest

QTEST_MAIN(kest::ProgramEntryTest)
#include "program_entry_qtest.moc"
