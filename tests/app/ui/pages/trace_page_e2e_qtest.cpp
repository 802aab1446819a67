// Page 9 on real packets: the main window in a client namespace traces through a router to a
// target whose echo replies are dropped, with the wait and hop count its settings give; and
// the window goes during a trace without waiting for the probe out. Needs root (skips
// without).
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <memory>

#include "app/tools/trace_settings.h"
#include "app/ui/main_window.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/trace_page.h"
#include "app/ui/prompts/notify_dialog.h"
#include "tests/app/ui/window_fixtures.h"
#include "tests/support/route_sandbox.h"

namespace kest {
namespace {

using pylo::testing::NamespaceVisit;
using pylo::testing::RouteSandbox;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The window over the daemon's logic; its threads are born in the namespace the test's
// thread is in when it starts them.
struct Window {
  explicit Window(std::int64_t hops, std::int64_t waitMs) {
    rig.settings.WriteInteger("", kTraceHopsSetting, hops);
    rig.settings.WriteInteger("", kTraceWaitSetting, waitMs);
    window = std::make_unique<MainWindow>(rig.Setup());
    page = window->findChild<TracePage*>();
  }

  testing::WindowRig rig;
  std::unique_ptr<MainWindow> window;
  TracePage* page = nullptr;
};

}  // namespace

class TracePageE2eTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    if (::geteuid() != 0) QSKIP("network namespaces need root");
    sandbox_ = std::make_unique<RouteSandbox>();
    QVERIFY(sandbox_->Make());
    QVERIFY(sandbox_->DropEchoReplies());
  }
  void cleanup() { sandbox_.reset(); }

  void settingsShortenATraceToADeafTarget() {
    NamespaceVisit visit(sandbox_->Client());
    QVERIFY(visit.Joined());
    Window w(3, 300);
    w.window->SelectPage(kTracePage);
    w.page->HostBox()->setText(RouteSandbox::kTargetAddress);
    QSignalSpy ended(w.page, &TracePage::runEnded);
    w.page->TraceButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    const QStringList lines = w.page->Output()->toPlainText().split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], Q("分析  (10.231.2.2) "));
    QVERIFY2(lines[1].startsWith(" 0 ") && lines[1].endsWith(" ms  10.231.1.1 "),
             qPrintable(lines[1]));
    QCOMPARE(lines[2], Q(" 1    *     超时."));
    QCOMPARE(lines[3], Q(" 2    *     超时."));
    QVERIFY(w.page->TraceButton()->isEnabled() && w.page->LookupButton()->isEnabled());
  }

  // The window's shut-down asks the trace to stop and does not wait for its 2-second probe;
  // the probe ends later, alone, and writes nowhere.
  void windowGoesDuringATraceWithoutWaiting() {
    NamespaceVisit visit(sandbox_->Client());
    QVERIFY(visit.Joined());
    auto w = std::make_unique<Window>(31, 2000);
    w->page->HostBox()->setText(RouteSandbox::kTargetAddress);
    w->page->TraceButton()->click();
    // The router's answer, then the target's probe that will wait its 2 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(w->page->Output()->toPlainText().split('\n').size(), 2, 5000);
    QTest::qWait(100);
    const auto started = std::chrono::steady_clock::now();
    w->window->Shutdown();
    QCOMPARE(w->page->Output()->toPlainText().split('\n').size(), 2);  // nothing more
    QVERIFY(!w->page->TraceButton()->isEnabled() && !w->page->LookupButton()->isEnabled());
    w.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    QVERIFY2(took < std::chrono::milliseconds(500), "the shut-down waited for the probe");
    // Long enough for the probe to end and its run with it, with nothing left to write to.
    QTest::qWait(2500);
  }

 private:
  std::unique_ptr<RouteSandbox> sandbox_;
};

}  // namespace kest

QTEST_MAIN(kest::TracePageE2eTest)
#include "trace_page_e2e_qtest.moc"
