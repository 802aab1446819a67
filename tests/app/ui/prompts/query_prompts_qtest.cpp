// The poll tick, the prompt thread and the dialog against the daemon's own logic behind a real
// socket: what the daemon sees answered, which rules appear, what the reports say.
#include "app/ui/prompts/query_prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <thread>

#include "app/ui/prompts/notify_dialog.h"
#include "tests/app/ui/prompts/prompt_fixtures.h"

namespace kest::testing {
namespace {

// This is the limit for every QTRY wait that crosses the prompt thread and the socket to the
// in-process daemon.
constexpr int kWaitMs = 5000;
// Each word is two characters plus a space, which is why the checks below read mid(20, 3).
const QString kAllowWord = QStringLiteral("许可 ");
const QString kDenyWord = QStringLiteral("拦截 ");

// An automatic answer must leave its line without any of the three words, so a match anywhere in
// the line counts.
bool CarriesVerdictWord(const QString& line) {
  return line.contains(kAllowWord) || line.contains(kDenyWord) ||
         line.contains(QStringLiteral("询问 "));
}

// The path a question from a fake entry resolves to: no daemon path, no live process, so the
// process name.
const std::string kProgram = "probe_a";

// This looks among the top-level widgets for a visible dialog with the dialog's object name. It
// catches a dialog that OpenDialog does not report.
bool SomeNotifyDialogShown() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == u"NotifyF" && widget->isVisible()) return true;
  return false;
}

}  // namespace

// Each test builds a PromptRig, queues records in the in-process daemon and calls PollTick by
// hand. The rig's default countdown tick is an hour, so no dialog answers by itself unless a test
// calls Tick.
class QueryPromptsTest : public QObject {
  Q_OBJECT

 private slots:
  void automaticAnswersByLevel_data();
  void automaticAnswersByLevel();
  void ownRequestsAreNotAsked_data();
  void ownRequestsAreNotAsked();
  void dialogAnswers_data();
  void dialogAnswers();
  void countdownDeniesAndRemembers();
  void escapeAndCloseBoxDeny_data();
  void escapeAndCloseBoxDeny();
  void secondQuestionAnsweredFromTheNewRule();
  void backlogReadOverThreeTicks();
  void alarmSoundsPerLogRecordWhenOn();
  void stopWhileDialogOpen();
  void callQueuedForTheMainThreadAfterStop_data();
  void callQueuedForTheMainThreadAfterStop();
};

// Level 2 is left out because at that level the question goes to a dialog. The two levels below it
// deny and the two above allow.
void QueryPromptsTest::automaticAnswersByLevel_data() {
  QTest::addColumn<int>("level");
  QTest::addColumn<bool>("allowed");
  QTest::newRow("0 block all denies") << 0 << false;
  QTest::newRow("1 high denies") << 1 << false;
  QTest::newRow("3 low allows") << 3 << true;
  QTest::newRow("4 allow all allows") << 4 << true;
}

// An answer given by the level alone opens no dialog and adds no rule. It writes one answered line
// without a verdict word, puts that same line in the recent list, and writes nothing to the log
// report.
void QueryPromptsTest::automaticAnswersByLevel() {
  QFETCH(int, level);
  QFETCH(bool, allowed);
  PromptRig rig(level);
  rig.daemon.QueueQuestion(kProgram, 11);
  rig.prompts->PollTick();
  // Answered within the tick itself, before any event is processed.
  QCOMPARE(rig.daemon.resumed.Resumed(), std::vector<bool>{allowed});
  QCOMPARE(rig.prompts->PendingCount(), std::size_t{0});
  // Letting events run for a while gives a dialog that would come late a chance to appear before
  // the checks.
  QTest::qWait(50);
  QVERIFY(rig.prompts->OpenDialog() == nullptr);
  QVERIFY(!SomeNotifyDialogShown());
  QCOMPARE(rig.rules.Size(), std::size_t{0});
  QVERIFY(rig.added.empty());
  const QStringList answered = rig.Answered();
  QCOMPARE(answered.size(), 1);
  QVERIFY2(answered[0].contains(QString::fromStdString(kProgram)), qPrintable(answered[0]));
  QVERIFY2(!CarriesVerdictWord(answered[0]), qPrintable(answered[0]));
  QCOMPARE(rig.recent.count(), 1);
  QCOMPARE(rig.recent.item(0)->text(), answered[0]);
  QVERIFY(rig.Logged().isEmpty());
}

// The rig is told its own process id is 4321. A question from that process is allowed without a
// dialog at level 2, while another process is asked. At level 1 the level's refusal still applies
// to the rig's own process.
void QueryPromptsTest::ownRequestsAreNotAsked_data() {
  QTest::addColumn<int>("level");
  QTest::addColumn<std::uint32_t>("processId");
  QTest::addColumn<bool>("asked");
  QTest::addColumn<bool>("allowed");  // when not asked
  QTest::newRow("own, medium: allowed") << 2 << 4321u << false << true;
  QTest::newRow("another, medium: asked") << 2 << 4322u << true << false;
  QTest::newRow("own, high: the level's refusal") << 1 << 4321u << false << false;
}

void QueryPromptsTest::ownRequestsAreNotAsked() {
  QFETCH(int, level);
  QFETCH(std::uint32_t, processId);
  QFETCH(bool, asked);
  QFETCH(bool, allowed);
  PromptRig rig(level, 3'600'000, 4321);
  rig.daemon.QueueQuestion(kProgram, 11, processId);
  rig.prompts->PollTick();
  // When asked, the question stays parked while the dialog is open, so nothing is resumed yet and
  // the rig is torn down with the dialog still up.
  if (asked) {
    QTRY_VERIFY(rig.prompts->OpenDialog() != nullptr);
    QVERIFY(rig.daemon.resumed.Resumed().empty());
    return;
  }
  QCOMPARE(rig.daemon.resumed.Resumed(), std::vector<bool>{allowed});
  QTest::qWait(50);
  QVERIFY(rig.prompts->OpenDialog() == nullptr);
  QVERIFY(!SomeNotifyDialogShown());
  // Skipping the dialog for the rig's own process never remembers a rule, whichever way it
  // answers.
  QCOMPARE(rig.rules.Size(), std::size_t{0});  // nothing remembered either way
  QCOMPARE(rig.Answered().size(), 1);
}

// This covers all four combinations of the two buttons and the remember box.
void QueryPromptsTest::dialogAnswers_data() {
  QTest::addColumn<bool>("allow");
  QTest::addColumn<bool>("remember");
  QTest::newRow("allow once") << true << false;
  QTest::newRow("allow and remember") << true << true;
  QTest::newRow("deny once") << false << false;
  QTest::newRow("deny and remember") << false << true;
}

// The dialog's answer goes back to the daemon as the resume value. Only a ticked box adds a rule,
// and one answered line then carries the chosen word.
void QueryPromptsTest::dialogAnswers() {
  QFETCH(bool, allow);
  QFETCH(bool, remember);
  PromptRig rig(2);
  rig.daemon.QueueQuestion(kProgram, 12);
  rig.prompts->PollTick();
  QTRY_VERIFY_WITH_TIMEOUT(rig.prompts->OpenDialog() != nullptr, kWaitMs);
  NotifyDialog* dialog = rig.prompts->OpenDialog();
  QVERIFY(dialog->isVisible());
  QVERIFY(rig.daemon.resumed.Resumed().empty());  // parked while the dialog is open
  // The dialog's sound is ding.wav from the program folder.
  QCOMPARE(rig.player.played, std::vector<std::string>{rig.Folder().toStdString() + "ding.wav"});
  // Under the path: where the program wants to go, from the question's connection.
  auto* where = dialog->findChild<QLabel*>(QStringLiteral("DestinationLabel"));
  QVERIFY(where);
  // The label is built from the address, port and transport that QueueQuestion writes into the
  // entry, with the port shown by service name and number.
  QCOMPARE(where->text(), QStringLiteral("TCP 连接 127.0.0.1:http(80)"));
  QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("CountdownLabel"))->text(),
           QStringLiteral("30 秒"));
  auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("RememberBox"));
  QVERIFY(box && !box->isChecked());
  box->setChecked(remember);
  auto* button = dialog->findChild<QPushButton*>(allow ? QStringLiteral("AllowBtn")
                                                       : QStringLiteral("DenyBtn"));
  QVERIFY(button);
  button->click();

  QTRY_COMPARE_WITH_TIMEOUT(rig.daemon.resumed.Resumed(), std::vector<bool>{allow}, kWaitMs);
  QVERIFY(rig.prompts->OpenDialog() == nullptr);
  const auto rules = rig.rules.Snapshot();
  QCOMPARE(rules.size(), std::size_t{remember ? 1u : 0u});
  if (remember) {
    QCOMPARE(rules[0].path, kProgram);
    // A remembered deny stores access 0, and a remembered allow stores nonzero access.
    QCOMPARE(std::uint32_t{rules[0].rule.access} != 0, allow);
    QCOMPARE(rig.added, (std::vector<std::pair<std::string, bool>>{{kProgram, allow}}));
  } else {
    QVERIFY(rig.added.empty());
  }
  const QStringList answered = rig.Answered();
  QCOMPARE(answered.size(), 1);
  // The word stands right after "yyyy-mm-dd hh:mm:ss ".
  QCOMPARE(answered[0].mid(20, 3), allow ? kAllowWord : kDenyWord);
  QCOMPARE(rig.recent.item(rig.recent.count() - 1)->text(), answered[0]);
  // The pending count drops to 0 only after the prompt thread finishes with the question, hence
  // the wait.
  QTRY_COMPARE_WITH_TIMEOUT(rig.prompts->PendingCount(), std::size_t{0}, kWaitMs);
}

// Ticks are driven by hand. After 29 ticks the corner shows 2, and the 30th tick shows 1 and then
// denies, with the box ticked by the countdown so a deny rule is stored.
void QueryPromptsTest::countdownDeniesAndRemembers() {
  PromptRig rig(2);
  rig.daemon.QueueQuestion(kProgram, 13);
  rig.prompts->PollTick();
  QTRY_VERIFY_WITH_TIMEOUT(rig.prompts->OpenDialog() != nullptr, kWaitMs);
  // QPointer is used because the dialog may be deleted once it has answered.
  QPointer<NotifyDialog> dialog = rig.prompts->OpenDialog();
  auto* corner = dialog->findChild<QLabel*>(QStringLiteral("CountdownLabel"));
  QVERIFY(corner);
  QCOMPARE(dialog->CountdownSeconds(), 30);
  for (int tick = 1; tick < 30; ++tick) dialog->Tick();
  QVERIFY(dialog->isVisible());
  QCOMPARE(corner->text(), QStringLiteral("2 秒"));  // 30 down to 2 shown so far, with the unit
  QVERIFY(rig.daemon.resumed.Resumed().empty());
  QVERIFY(!dialog->RememberTicked());

  dialog->Tick();  // the 30th: shows 1, then answers
  QTRY_COMPARE_WITH_TIMEOUT(rig.daemon.resumed.Resumed(), std::vector<bool>{false}, kWaitMs);
  const auto rules = rig.rules.Snapshot();
  QCOMPARE(rules.size(), std::size_t{1});
  QCOMPARE(rules[0].path, kProgram);
  QCOMPARE(std::uint32_t{rules[0].rule.access}, 0u);
  QCOMPARE(rig.added, (std::vector<std::pair<std::string, bool>>{{kProgram, false}}));
  QCOMPARE(rig.Answered().value(0).mid(20, 3), kDenyWord);
}

void QueryPromptsTest::escapeAndCloseBoxDeny_data() {
  QTest::addColumn<bool>("escape");
  QTest::newRow("Esc") << true;
  QTest::newRow("close box") << false;
}

// Esc and the close box both count as a denial, without remembering.
void QueryPromptsTest::escapeAndCloseBoxDeny() {
  QFETCH(bool, escape);
  PromptRig rig(2);
  rig.daemon.QueueQuestion(kProgram, 14);
  rig.prompts->PollTick();
  QTRY_VERIFY_WITH_TIMEOUT(rig.prompts->OpenDialog() != nullptr, kWaitMs);
  NotifyDialog* dialog = rig.prompts->OpenDialog();
  if (escape)
    QTest::keyClick(dialog, Qt::Key_Escape);
  else
    dialog->close();
  QTRY_COMPARE_WITH_TIMEOUT(rig.daemon.resumed.Resumed(), std::vector<bool>{false}, kWaitMs);
  QCOMPARE(rig.rules.Size(), std::size_t{0});  // the box was not ticked
  QCOMPARE(rig.Answered().value(0).mid(20, 3), kDenyWord);
}

// Two questions come from the same program. The rule remembered from the first dialog answers the
// second question without a dialog, so only one dialog opens and both requests are allowed.
void QueryPromptsTest::secondQuestionAnsweredFromTheNewRule() {
  PromptRig rig(2);
  QSignalSpy opened(rig.prompts.get(), &QueryPrompts::DialogOpened);
  rig.daemon.QueueQuestion(kProgram, 15);
  rig.daemon.QueueQuestion(kProgram, 16);
  rig.prompts->PollTick();
  QTRY_VERIFY_WITH_TIMEOUT(rig.prompts->OpenDialog() != nullptr, kWaitMs);
  // The second question stays pending until the first dialog's answer adds the rule.
  QCOMPARE(rig.prompts->PendingCount(), std::size_t{2});  // the second waits behind the dialog
  NotifyDialog* dialog = rig.prompts->OpenDialog();
  dialog->findChild<QCheckBox*>(QStringLiteral("RememberBox"))->setChecked(true);
  dialog->findChild<QPushButton*>(QStringLiteral("AllowBtn"))->click();

  QTRY_COMPARE_WITH_TIMEOUT(rig.daemon.resumed.Resumed(), (std::vector<bool>{true, true}), kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(rig.Answered().size(), 2, kWaitMs);
  QCOMPARE(opened.count(), 1);
  QCOMPARE(rig.rules.Size(), std::size_t{1});
  for (const QString& line : rig.Answered()) QCOMPARE(line.mid(20, 3), kAllowWord);
  QTRY_COMPARE_WITH_TIMEOUT(rig.prompts->PendingCount(), std::size_t{0}, kWaitMs);
}

// Each tick reads at most 37 records, so 100 records take three ticks: 37, 74, then the last 26.
// The fourth tick finds nothing new.
void QueryPromptsTest::backlogReadOverThreeTicks() {
  PromptRig rig(2);
  rig.daemon.QueuePacketLogs(100);
  for (const int expected : {37, 74, 100, 100}) {
    rig.prompts->PollTick();
    QCOMPARE(rig.recent.count(), expected);
  }
  const QStringList logged = rig.Logged();
  QCOMPARE(logged.size(), 100);
  // The log report and the recent list hold the records in the same order.
  QCOMPARE(logged.front(), rig.recent.item(0)->text());
  QVERIFY(rig.Answered().isEmpty());
  QVERIFY(rig.player.played.empty());  // the alarm is off
}

// With the alarm on, each packet log record asks the player for alerm.wav. The check runs right
// after the tick, with no events processed yet.
void QueryPromptsTest::alarmSoundsPerLogRecordWhenOn() {
  PromptRig rig(2);
  rig.alarm = true;
  rig.daemon.QueuePacketLogs(5);
  rig.daemon.QueueQuestion(kProgram, 17);  // a question is no log record: no alarm
  rig.prompts->PollTick();
  // The player is asked once per record; dropping starts while it plays is the player's part.
  QCOMPARE(rig.player.played,
           std::vector<std::string>(5, rig.Folder().toStdString() + "alerm.wav"));
}

// Stop closes the open dialog and denies its question even though the box is ticked. It leaves the
// question queued behind the dialog parked in the daemon. A tick after Stop fetches nothing, so a
// new question stays queued.
void QueryPromptsTest::stopWhileDialogOpen() {
  PromptRig rig(2);
  rig.daemon.QueueQuestion(kProgram, 18);
  rig.daemon.QueueQuestion("probe_b", 19);
  rig.prompts->PollTick();
  QTRY_VERIFY_WITH_TIMEOUT(rig.prompts->OpenDialog() != nullptr, kWaitMs);
  QPointer<NotifyDialog> dialog = rig.prompts->OpenDialog();
  dialog->findChild<QCheckBox*>(QStringLiteral("RememberBox"))->setChecked(true);

  rig.prompts->Stop();
  QVERIFY(rig.prompts->OpenDialog() == nullptr);
  QVERIFY(!dialog || !dialog->isVisible());
  // The open question is denied; nobody chose to remember; the queued one is left parked.
  QTRY_COMPARE_WITH_TIMEOUT(rig.daemon.resumed.Resumed(), std::vector<bool>{false}, kWaitMs);
  QCOMPARE(rig.rules.Size(), std::size_t{0});
  QVERIFY(rig.added.empty());
  QCOMPARE(rig.Answered().size(), 1);
  QCOMPARE(rig.daemon.core.events.PendingCount(), std::size_t{1});

  rig.daemon.QueueQuestion(kProgram, 20);
  rig.prompts->PollTick();  // stopped: fetches nothing
  QCOMPARE(rig.daemon.core.events.QueuedCount(), std::size_t{1});
  // Queued events get a moment to run before the prompts are destroyed.
  QTest::qWait(20);
  rig.prompts.reset();
}

void QueryPromptsTest::callQueuedForTheMainThreadAfterStop_data() {
  QTest::addColumn<bool>("destroy");
  QTest::newRow("stopped, still alive") << false;
  QTest::newRow("stopped and destroyed") << true;
}

// A known rule gives the program TCP access, so the prompt thread answers the question itself. The
// log line it then posts to the main thread must be dropped once the prompts have stopped, whether
// or not they have also been destroyed.
void QueryPromptsTest::callQueuedForTheMainThreadAfterStop() {
  QFETCH(bool, destroy);
  PromptRig rig(2);
  AppRuleItem known;
  known.path = kProgram;
  known.rule.access = pylo::kAccessTcp;
  rig.rules.Append(known);
  rig.daemon.QueueQuestion(kProgram, 21);
  rig.prompts->PollTick();
  // The prompt thread answers from the rule, then posts the log line to the main thread; no
  // event is processed here, so that call is still queued when the prompts stop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A sleep loop is used instead of a QTRY macro or qWait, because those process events and would
  // run the queued call before Stop.
  while (rig.daemon.resumed.Resumed().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  QCOMPARE(rig.daemon.resumed.Resumed(), std::vector<bool>{true});
  rig.prompts->Stop();
  if (destroy) rig.prompts.reset();
  QCoreApplication::processEvents();
  QTest::qWait(20);
  // The posted line reached neither the recent list nor the answered report.
  QCOMPARE(rig.recent.count(), 0);
  QVERIFY(rig.Answered().isEmpty());
}

}  // namespace kest::testing

// QTEST_MAIN creates the application object that the dialog and the list widgets need.
QTEST_MAIN(kest::testing::QueryPromptsTest)
#include "query_prompts_qtest.moc"
