// The whole question path on real traffic: the daemon in a network namespace of its own asks
// about a program's connect, the dialog comes up, the user allows and remembers, the connect
// completes, and the program's next connect passes by the new rule without a question.
// Needs root (skips without); ctest gives the daemon's and the probe's paths.
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/link/driver_link.h"
#include "app/link/rule_lists.h"
#include "app/link/rule_upload.h"
#include "app/ui/prompts/notify_dialog.h"
#include "app/ui/prompts/query_prompts.h"
#include "app/ui/prompts/recent_events.h"
#include "tests/app/ui/end_to_end_programs.h"
#include "tests/app/ui/prompts/prompt_fixtures.h"
#include "tests/support/network_sandbox.h"

namespace kest::testing {
namespace {

constexpr int kWaitMs = 10'000;
constexpr std::uint16_t kListenPort = 7171;

// A packet rule set with one program-level TCP rule that asks about every connect.
PacketRuleItem AskAboutConnects() {
  PacketRuleItem item;
  item.name = "ask about connects";
  item.rule.protocol = static_cast<std::uint32_t>(pylo::RuleProtocol::kTcp);
  item.rule.action = pylo::kActionAsk;
  item.rule.direction = 4;  // request kind: connect
  item.rule.flags = pylo::kRuleFlagProgramLevel;
  item.rule.ruleId = 77;
  return item;  // every address and port condition: any
}

// The namespace with the daemon and a listener on its loopback, and the program folder.
struct Sandbox {
  pylo::testing::NetworkSandbox network{"kest-prompt"};
  QTemporaryDir folder;
  QString SocketPath() const { return folder.path() + "/control"; }
};

}  // namespace

class PromptEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void allowAndRememberOnRealTraffic();
};

void PromptEndToEndTest::allowAndRememberOnRealTraffic() {
  QString why;
  const auto programs = FindEndToEndPrograms(why);
  if (!programs) QSKIP(qPrintable(why));
  Sandbox sandbox;
  const QString& daemonPath = programs->daemon;
  const QString& probePath = programs->probe;
  const std::string& probeFile = programs->probeFile;
  const auto connectProbe = [&](const std::function<void()>& whileWaiting = {}) {
    return RunConnectProbe(sandbox.network.A(), probePath, QStringLiteral("127.0.0.1"), kListenPort,
                           kWaitMs, whileWaiting);
  };

  QVERIFY(sandbox.folder.isValid());
  QVERIFY(sandbox.network.Make());
  QVERIFY(sandbox.network.Listen(sandbox.network.A(), "127.0.0.1", kListenPort));
  QVERIFY(
      sandbox.network.StartDaemon(daemonPath.toStdString(), sandbox.SocketPath().toStdString()));

  DriverLink link;
  QTRY_VERIFY_WITH_TIMEOUT(link.Connect(sandbox.SocketPath().toStdString()), kWaitMs);
  PacketRuleList packetRules;
  packetRules.Append(AskAboutConnects());
  QVERIFY(UploadPacketRules(packetRules,
                            [&](pylo::ByteSpan block) { return link.UploadPacketRules(block); }));
  QVERIFY(link.SetFilterMode(1));

  AppRuleList appRules;
  FakeSoundPlayer player;
  RecentEvents recent;
  std::vector<std::pair<std::string, bool>> added;
  QueryPromptsSetup setup;
  setup.programFolder = sandbox.folder.path().toStdString() + "/";
  setup.level = [] { return 2; };
  setup.soundAlarm = [] { return false; };
  setup.ruleAdded = [&](const std::string& path, bool allow) { added.emplace_back(path, allow); };
  QueryPrompts prompts(link, appRules, player, &recent, setup);
  QSignalSpy opened(&prompts, &QueryPrompts::DialogOpened);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &prompts, &QueryPrompts::PollTick);
  poll.start(200);

  bool answered = false;
  QString shownPath;
  const QString first = connectProbe([&] {
    NotifyDialog* dialog = prompts.OpenDialog();
    if (answered || dialog == nullptr) return;
    shownPath = dialog->findChild<QLabel*>(QStringLiteral("PathLabel"))->text();
    dialog->findChild<QCheckBox*>(QStringLiteral("RememberBox"))->setChecked(true);
    dialog->findChild<QPushButton*>(QStringLiteral("AllowBtn"))->click();
    answered = true;
  });
  QVERIFY2(answered, "no dialog came up");
  QCOMPARE(first, QStringLiteral("connected"));
  QCOMPARE(shownPath.toStdString(), probeFile);
  QCOMPARE(added, (std::vector<std::pair<std::string, bool>>{{probeFile, true}}));
  QCOMPARE(appRules.Size(), std::size_t{1});

  const QString second = connectProbe();
  QCOMPARE(second, QStringLiteral("connected"));
  QTest::qWait(600);  // three more polls: a question would have come by now
  QCOMPARE(opened.count(), 1);
  QCOMPARE(prompts.PendingCount(), std::size_t{0});
  QVERIFY(prompts.OpenDialog() == nullptr);

  const QStringList answeredLines =
      ReportLines(sandbox.folder.path() + "/", QStringLiteral("reporta"));
  QCOMPARE(answeredLines.size(), 1);
  QVERIFY2(answeredLines[0].mid(20).startsWith(QStringLiteral("许可 ")),
           qPrintable(answeredLines[0]));

  poll.stop();
  prompts.Stop();
  link.SetFilterMode(0);
  link.CloseDriver();
}

}  // namespace kest::testing

QTEST_MAIN(kest::testing::PromptEndToEndTest)
#include "prompt_e2e_qtest.moc"
