// The rule pages on real traffic: the daemon runs in a network namespace joined by a veth pair
// to a second one where ports 8080 and 8081 listen. A TCP rule made in the rule editor blocks
// 8080 and lets 8081 pass; unticking its row lets 8080 through; a program rule made through
// "新建..." and "禁止访问网络" stops that program's connect. When the program ends, the rule
// files hold the rules and the next start shows them unchanged.
// Needs root (skips without); ctest gives the daemon's and the probe's paths.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <filesystem>

#include "app/link/rule_files.h"
#include "app/link/settings_store.h"
#include "app/ui/main_window.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/app_rules_page.h"
#include "tests/app/ui/end_to_end_programs.h"
#include "tests/app/ui/pages/rule_page_fixtures.h"
#include "tests/support/network_sandbox.h"
#include "tests/support/temp_folder.h"

namespace kest::testing {
namespace {

constexpr int kWaitMs = 10'000;
constexpr int kConnectMs = 1'500;
constexpr std::uint16_t kBlockedPort = 8080;
constexpr std::uint16_t kOpenPort = 8081;
const char* const kAddressA = "10.203.0.1";
const char* const kAddressB = "10.203.0.2";

sockaddr_in AddressOf(const char* dotted, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, dotted, &address.sin_addr);
  return address;
}

// The two namespaces, the daemon in A, listeners in B; all undone whatever the outcome.
struct Sandbox {
  bool Make() {
    return network.Make(kAddressA, kAddressB) &&
           network.Listen(network.B(), kAddressB, kBlockedPort) &&
           network.Listen(network.B(), kAddressB, kOpenPort);
  }
  QString SocketPath() const { return folder.path() + "/control"; }
  bool StartDaemon(const QString& program) {
    return network.StartDaemon(program.toStdString(), SocketPath().toStdString());
  }

  // A connect of this test from A to B, given a moment: "connected" or "failed".
  QString Connect(std::uint16_t port) const {
    QString result = QStringLiteral("not joined");
    pylo::testing::NetworkSandbox::InNamespace(network.A(), [&] {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      const sockaddr_in address = AddressOf(kAddressB, port);
      int error = 0;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
          pollfd ready{fd, POLLOUT, 0};
          socklen_t length = sizeof error;
          error = ::poll(&ready, 1, kConnectMs) == 1 &&
                          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                      ? error
                      : ETIMEDOUT;
        }
      }
      ::close(fd);
      result = error == 0 ? QStringLiteral("connected") : QStringLiteral("failed");
    });
    return result;
  }
  // The probe program's connect from A to B: what it printed.
  QString Probe(const QString& probe, std::uint16_t port) const {
    return RunConnectProbe(network.A(), probe, kAddressB, port, kWaitMs);
  }

  pylo::testing::NetworkSandbox network{"kest-pages"};
  QTemporaryDir folder;
};

}  // namespace

class RulePagesEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void rulesMadeOnThePagesFilterRealTraffic();
};

void RulePagesEndToEndTest::rulesMadeOnThePagesFilterRealTraffic() {
  QString why;
  const auto programs = FindEndToEndPrograms(why);
  if (!programs) QSKIP(qPrintable(why));
  const QString& daemonPath = programs->daemon;
  const QString& probePath = programs->probe;
  const std::string& probeFile = programs->probeFile;

  Sandbox sandbox;
  QVERIFY(sandbox.folder.isValid());
  QVERIFY(sandbox.Make());
  QVERIFY(sandbox.StartDaemon(daemonPath));

  DriverLink link;
  QTRY_VERIFY_WITH_TIMEOUT(link.Connect(sandbox.SocketPath().toStdString()), kWaitMs);
  TempFolder program;
  TempFolder autostart;
  std::filesystem::create_directories(autostart.Path());
  MemorySettingsStore settings;
  AppRuleList appRules;
  PacketRuleList packetRules;
  const auto start = [&] {
    return std::make_unique<MainWindow>(MainWindowSetup{&link,
                                                        &settings,
                                                        &appRules,
                                                        &packetRules,
                                                        program.Folder(),
                                                        "/opt/kest/kest",
                                                        autostart.Folder(),
                                                        {},
                                                        {},
                                                        {}});
  };
  auto window = start();
  QCOMPARE(sandbox.Connect(kBlockedPort), QString("connected"));
  QCOMPARE(sandbox.Probe(probePath, kOpenPort), QString("connected"));

  // Page 2: a TCP rule made in the editor blocks what goes out to remote port 8080.
  window->SelectPage(kPacketRulesPage);
  auto* packetPage = window->findChild<RuleListPage*>("2");
  QVERIFY(packetPage);
  {
    ModalAnswer editor("RuleD", [](QWidget* dialog) {
      MakeBlockingRule(dialog, 3, QStringLiteral("no 8080"), kBlockedPort);
    });
    Button(*packetPage, "PacketRuleNew")->click();
    QVERIFY(editor.Acted());
  }
  QCOMPARE(Rows(packetPage->List()), QStringList{"no 8080 +"});
  QCOMPARE(sandbox.Connect(kBlockedPort), QString("failed"));
  QCOMPARE(sandbox.Connect(kOpenPort), QString("connected"));

  // Unticking its row disables it.
  packetPage->List()->item(0)->setCheckState(Qt::Unchecked);
  QCOMPARE(sandbox.Connect(kBlockedPort), QString("connected"));

  // Page 1: the probe program, chosen for "新建...", is denied the network.
  window->SelectPage(kAppRulesPage);
  auto* appPage = window->findChild<AppRulesPage*>("1");
  QVERIFY(appPage);
  appPage->SetProgramChooser([&](QWidget*) { return std::optional<std::string>(probeFile); });
  {
    ModalAnswer form4("Form4", Press("DenyBtn"));
    Button(*appPage, "AppRuleNew")->click();
    QVERIFY(form4.Acted());
  }
  QCOMPARE(Rows(appPage->List()), QStringList{QString::fromStdString(probeFile) + " -"});
  const QString denied = sandbox.Probe(probePath, kOpenPort);
  QVERIFY2(denied.startsWith("failed"), qPrintable(denied));
  QCOMPARE(sandbox.Connect(kOpenPort), QString("connected"));  // other programs still pass

  // The program ends: the files hold the lists as they stood.
  const std::vector<AppRuleItem> appsAtExit = appRules.Snapshot();
  const std::vector<PacketRuleItem> packetsAtExit = packetRules.Snapshot();
  const QStringList appRows = Rows(appPage->List());
  const QStringList packetRows = Rows(packetPage->List());
  window.reset();
  AppRuleList savedApps;
  PacketRuleList savedPackets;
  QVERIFY(LoadAppRuleFile(AppRuleFilePath(program.Folder()), savedApps));
  QVERIFY(LoadPacketRuleFile(PacketRuleFilePath(program.Folder()), savedPackets));
  QVERIFY(savedApps.Snapshot() == appsAtExit);
  QVERIFY(savedPackets.Snapshot() == packetsAtExit);

  // The next start loads them unchanged and gives them to the daemon again.
  QVERIFY(link.Connect(sandbox.SocketPath().toStdString()));
  window = start();
  QCOMPARE(Rows(window->findChild<RuleListPage*>("1")->List()), appRows);
  QCOMPARE(Rows(window->findChild<RuleListPage*>("2")->List()), packetRows);
  QVERIFY(appRules.Snapshot() == appsAtExit);
  QVERIFY(packetRules.Snapshot() == packetsAtExit);
  const QString againDenied = sandbox.Probe(probePath, kOpenPort);
  QVERIFY2(againDenied.startsWith("failed"), qPrintable(againDenied));
  window.reset();
}

}  // namespace kest::testing

QTEST_MAIN(kest::testing::RulePagesEndToEndTest)
#include "rule_pages_e2e_qtest.moc"
