// The whole question path on real traffic: the daemon in a network namespace of its own asks
// about a program's connect, the dialog comes up, the user allows and remembers, the connect
// completes, and the program's next connect passes by the new rule without a question.
// Needs root (skips without); ctest gives the daemon's and the probe's paths.
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <thread>

#include "app/link/driver_link.h"
#include "app/link/rule_lists.h"
#include "app/link/rule_upload.h"
#include "app/ui/prompts/notify_dialog.h"
#include "app/ui/prompts/query_prompts.h"
#include "app/ui/prompts/recent_events.h"
#include "tests/app/ui/prompts/prompt_fixtures.h"

namespace kest::testing {
namespace {

constexpr int kWaitMs = 10'000;
constexpr std::uint16_t kListenPort = 7171;

bool Run(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("ip"), arguments) == 0;
}

// A TCP listener on the namespace's loopback; the kernel completes connects to it from its
// backlog, so nobody needs to accept. -1 on failure.
int ListenInNamespace(const QString& name) {
  int listener = -1;
  std::thread([&] {
    const int ns = ::open(("/run/netns/" + name.toStdString()).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    const bool joined = ::setns(ns, CLONE_NEWNET) == 0;
    ::close(ns);
    if (!joined) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kListenPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 16) == 0) {
      listener = fd;
    } else {
      ::close(fd);
    }
  }).join();
  return listener;
}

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

// The namespace, the daemon in it and the listener, undone whatever the test's outcome.
struct Sandbox {
  Sandbox() : name(QStringLiteral("kest-prompt-%1").arg(QCoreApplication::applicationPid())) {}
  ~Sandbox() {
    if (daemon.state() != QProcess::NotRunning) {
      daemon.terminate();
      if (!daemon.waitForFinished(10'000)) daemon.kill();
      daemon.waitForFinished(2'000);
    }
    if (listener >= 0) ::close(listener);
    if (made) Run({QStringLiteral("netns"), QStringLiteral("del"), name});
  }
  bool Make() {
    made = Run({QStringLiteral("netns"), QStringLiteral("add"), name});
    return made && Run({QStringLiteral("netns"), QStringLiteral("exec"), name, QStringLiteral("ip"),
                        QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                        QStringLiteral("up")});
  }
  QString SocketPath() const { return folder.path() + "/control"; }
  bool StartDaemon(const QString& program) {
    const QString queue = QString::number(5000 + QCoreApplication::applicationPid() % 1000);
    daemon.setProcessChannelMode(QProcess::ForwardedChannels);
    daemon.start(
        QStringLiteral("ip"),
        {QStringLiteral("netns"), QStringLiteral("exec"), name, program, QStringLiteral("--socket"),
         SocketPath(), QStringLiteral("--queue"), queue, QStringLiteral("--group"), QString()});
    return daemon.waitForStarted(5'000);
  }
  QString name;
  QTemporaryDir folder;
  QProcess daemon;
  int listener = -1;
  bool made = false;
};

// Runs the probe's connect while the event loop runs; `whileWaiting` may act on the way.
QString ConnectProbe(const Sandbox& sandbox, const QString& probe,
                     const std::function<void()>& whileWaiting = {}) {
  QProcess process;
  process.start(QStringLiteral("ip"),
                {QStringLiteral("netns"), QStringLiteral("exec"), sandbox.name, probe,
                 QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), QString::number(kListenPort)});
  if (!process.waitForStarted(5'000)) return QStringLiteral("not started");
  QDeadlineTimer deadline(kWaitMs);
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    if (whileWaiting) whileWaiting();
    QTest::qWait(20);
  }
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(2'000);
    return QStringLiteral("still waiting");
  }
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace

class PromptEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void allowAndRememberOnRealTraffic();
};

void PromptEndToEndTest::allowAndRememberOnRealTraffic() {
  if (::geteuid() != 0) QSKIP("needs root for a network namespace");
  const QString daemonPath = qEnvironmentVariable("PYLO_DAEMON");
  const QString probePath = qEnvironmentVariable("PYLO_CONNECT_PROBE");
  if (daemonPath.isEmpty() || probePath.isEmpty())
    QSKIP("PYLO_DAEMON and PYLO_CONNECT_PROBE unset");
  const std::string probeFile = QFileInfo(probePath).canonicalFilePath().toStdString();

  Sandbox sandbox;
  QVERIFY(sandbox.folder.isValid());
  QVERIFY(sandbox.Make());
  sandbox.listener = ListenInNamespace(sandbox.name);
  QVERIFY(sandbox.listener >= 0);
  QVERIFY(sandbox.StartDaemon(daemonPath));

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
  const QString first = ConnectProbe(sandbox, probePath, [&] {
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

  const QString second = ConnectProbe(sandbox, probePath);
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
