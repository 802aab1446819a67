// Page 9, route tracing, over a fake name service and echo: the controls, a run's lines in
// the output box, one run at a time, stopping without waiting, the picture, and the
// connections list's "追捕黑客" through the main window.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/ui/about/picture_window.h"
#include "app/ui/main_window.h"
#include "app/ui/monitor/connections_view.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/trace_page.h"
#include "app/ui/prompts/notify_dialog.h"
#include "tests/app/tools/trace_fakes.h"
#include "tests/app/ui/window_fixtures.h"

namespace kest {
namespace {

using testing::FakeProber;
using testing::FakeResolver;
using testing::Ip;
using testing::Reply;

// Turns UTF-8 literals into QString, so the Chinese texts of the page compare as characters and
// not as bytes.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr std::uint32_t kTarget = Ip(10, 1, 2, 3);

// A page over fakes; the prober is shared with the test and counts its openings.
struct FakePage {
  // The answers are the fake prober's replies in order; the settings give 3 hops and a 10 ms wait,
  // so a run with no answers ends with its header and three timeout lines, as oneRunAtATime
  // expects.
  explicit FakePage(std::vector<ProbeResult> answers = {})
      : prober(std::make_shared<FakeProber>(std::move(answers))) {
    TracePageSetup setup;
    setup.resolver = resolver;
    setup.locations = testing::Locations({{Ip(10, 0, 0, 0), Ip(10, 255, 255, 255), "局域网"}});
    // Each opening is counted, so a lookup can be shown to open no prober at all.
    setup.openProber = [this] {
      ++openings;
      return ProberOpening{testing::ProberOver(prober), {}};
    };
    setup.settings = [] { return TraceSettings{3, std::chrono::milliseconds(10)}; };
    // The page has no parent, so the destructor deletes it; the QPointer is null if it was deleted
    // another way.
    page = new TracePage(std::move(setup));
  }
  ~FakePage() { delete page; }

  // An empty box gives an empty list, since splitting an empty text would give one empty line.
  QStringList Lines() const {
    const QString text = page->Output()->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
  }
  bool BothEnabled() const {
    return page->LookupButton()->isEnabled() && page->TraceButton()->isEnabled();
  }
  bool NoneEnabled() const {
    return !page->LookupButton()->isEnabled() && !page->TraceButton()->isEnabled();
  }

  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
  std::shared_ptr<FakeProber> prober;
  std::atomic<int> openings{0};
  QPointer<TracePage> page;
};

}  // namespace

class TracePageTest : public QObject {
  Q_OBJECT

 private slots:
  void controlsAsTheLanguageFileNamesThem() {
    FakePage f;
    QCOMPARE(f.page->objectName(), Q("9"));
    QCOMPARE(f.page->findChild<QLabel*>("HostLabel")->text(), Q("IP地址或主机名:"));
    QCOMPARE(f.page->findChild<QLineEdit*>("HostEdit"), f.page->HostBox());
    QCOMPARE(f.page->HostBox()->text(), Q(kDefaultTraceHost));
    QCOMPARE(f.page->findChild<QPushButton*>("LookupButton")->text(), Q("位置查询"));
    QCOMPARE(f.page->findChild<QPushButton*>("TraceButton")->text(), Q("追捕黑客"));
    QVERIFY(f.page->Output()->isReadOnly());
    QVERIFY(!f.page->Picture()->pixmap().isNull());
    QCOMPARE(f.page->findChild<QLabel*>("PageDescription9")->text(),
             Q("追捕黑客来自哪里,经过何处攻击你的计算机"));
  }

  void traceWritesItsLinesThenEnablesBothButtons() {
    FakePage f({Reply(Ip(192, 168, 1, 1), 2), Reply(kTarget, 9, true)});
    f.page->HostBox()->setText("10.1.2.3");
    // Text from an earlier run, which the new run has to clear.
    f.page->Output()->setPlainText("an earlier run");
    QSignalSpy ended(f.page, &TracePage::runEnded);
    // Holding the prober keeps the first probe out, so the header can be seen alone and the
    // buttons seen disabled mid-run.
    f.prober->Hold();
    QTest::mouseClick(f.page->TraceButton(), Qt::LeftButton);
    QVERIFY(f.NoneEnabled());
    f.prober->AwaitProbes(1);
    QTRY_COMPARE(f.Lines(), QStringList{Q("分析  (10.1.2.3) 局域网")});
    f.prober->Release();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(f.Lines(), (QStringList{Q("分析  (10.1.2.3) 局域网"), Q(" 0    2 ms  192.168.1.1 "),
                                     Q(" 1    9 ms  10.1.2.3 局域网"), Q("完成")}));
    QVERIFY(f.BothEnabled());
    QVERIFY(!f.page->Running());
  }

  void lookupNeedsNoEcho() {
    FakePage f;
    f.page->HostBox()->setText("10.1.2.3");
    QSignalSpy ended(f.page, &TracePage::runEnded);
    QTest::mouseClick(f.page->LookupButton(), Qt::LeftButton);
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(f.Lines(), QStringList{Q("分析  (10.1.2.3) 局域网")});
    // A lookup only resolves and locates the address: the prober is never opened.
    QCOMPARE(f.openings.load(), 0);
    QVERIFY(f.BothEnabled());
  }

  void unresolvableHostGivesOneLineAndEnablesBoth() {
    FakePage f;
    f.page->HostBox()->setText("no.such.host.example");
    QSignalSpy ended(f.page, &TracePage::runEnded);
    QTest::mouseClick(f.page->TraceButton(), Qt::LeftButton);
    QTRY_COMPARE(ended.count(), 1);
    // The fake resolver gives nothing for this name, so the run ends after a single line without
    // probing.
    QCOMPARE(f.Lines(), QStringList{Q("不能解析主机名称 no.such.host.example")});
    QVERIFY(f.BothEnabled());
  }

  void enterInTheHostBoxTraces() {
    FakePage f({Reply(kTarget, 4, true)});
    // On show the host box takes the focus with its default text selected, so the typed address
    // replaces it instead of being appended.
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page));
    QTRY_VERIFY(f.page->HostBox()->hasFocus());
    QVERIFY(f.page->HostBox()->hasSelectedText());
    QTest::keyClicks(f.page->HostBox(), "10.1.2.3");  // typed over the default
    QSignalSpy ended(f.page, &TracePage::runEnded);
    QTest::keyClick(f.page->HostBox(), Qt::Key_Return);
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(f.Lines().last(), Q("完成"));
    // The single reply is marked final, so one probe ends the run.
    QCOMPARE(f.prober->probes.size(), std::size_t{1});
  }

  void oneRunAtATime() {
    FakePage f;
    f.page->HostBox()->setText("10.1.2.3");
    f.prober->Hold();
    // The held prober keeps this run going while a second start is tried.
    QVERIFY(f.page->StartTrace(TraceMode::kTrace));
    f.prober->AwaitProbes(1);
    QTRY_COMPARE(f.Lines().size(), 1);
    // A second start while a run is going is refused, whatever its mode.
    QVERIFY(!f.page->StartTrace(TraceMode::kLookup));
    QCOMPARE(f.Lines().size(), 1);  // the run going keeps its box
    QSignalSpy ended(f.page, &TracePage::runEnded);
    f.prober->Release();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(f.Lines().size(), 4);  // three timeouts after the target's line
  }

  // StopTrace returns at once; the probe in progress ends later and writes nothing, and the
  // buttons stay as they are.
  void stopWritesNothingMoreAndLeavesTheButtons() {
    // The reply would end the run at once; stopping before releasing it shows that nothing after
    // the stop reaches the box or the runEnded signal.
    FakePage f({Reply(kTarget, 1, true)});
    f.page->HostBox()->setText("10.1.2.3");
    f.prober->Hold();
    QSignalSpy ended(f.page, &TracePage::runEnded);
    QVERIFY(f.page->StartTrace(TraceMode::kTrace));
    f.prober->AwaitProbes(1);
    QTRY_COMPARE(f.Lines().size(), 1);
    f.page->StopTrace();
    QVERIFY(!f.page->Running());
    f.prober->Release();
    QTest::qWait(100);
    QCOMPARE(f.Lines().size(), 1);
    QCOMPARE(ended.count(), 0);
    QVERIFY(f.NoneEnabled());
  }

  // The page going (the window's destruction) does not wait for the probe in progress, and
  // the run that outlives it touches nothing of it.
  void pageGoesWhileAProbeIsOut() {
    // The page is destroyed while its only probe is held; the copy of the prober taken below keeps
    // that probe alive beyond the page.
    auto f = std::make_unique<FakePage>(std::vector<ProbeResult>{Reply(kTarget, 1, true)});
    f->page->HostBox()->setText("10.1.2.3");
    f->prober->Hold();
    QVERIFY(f->page->StartTrace(TraceMode::kTrace));
    f->prober->AwaitProbes(1);
    const std::shared_ptr<FakeProber> prober = f->prober;
    f.reset();
    prober->Release();
    QTest::qWait(100);
    // Delivers whatever the outliving run posted; the test passes if none of it reaches the
    // deleted page.
    QCoreApplication::sendPostedEvents();
  }

  // The port after the colon is dropped, both in the host box and in the probed address, which
  // equals kTarget.
  void remoteAddressIsTracedWithoutItsPort() {
    FakePage f;
    f.page->TraceRemote("10.1.2.3:8080");
    QCOMPARE(f.page->HostBox()->text(), Q("10.1.2.3"));
    QVERIFY(f.page->Running());
    f.prober->AwaitProbes(1);
    QCOMPARE(f.prober->probes[0].target, kTarget);
    QTRY_VERIFY(!f.page->Running());
  }

  void pictureOpensFullScreenAndCloses() {
    FakePage f;
    f.page->show();
    QPointer<FullScreenPicture> seen;
    bool modal = false;
    // A zero timer runs inside the modal loop started by the click below; it finds the full-screen
    // picture among the top-level windows, records that it is modal and visible, and closes it
    // with a click.
    QTimer::singleShot(0, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<FullScreenPicture*>(widget)) seen = window;
      if (!seen) return;
      modal = seen->isModal() && seen->isVisible();
      QTest::mouseClick(seen->PictureLabel(), Qt::LeftButton);
    });
    QTest::mouseClick(f.page->Picture(), Qt::LeftButton);  // returns when the window closed
    QVERIFY(modal);
    // The closed picture is removed through a deferred delete; delivering those events empties the
    // QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(seen.isNull());
  }

  // Through the main window: the connections list's "追捕黑客" shows page 9 and traces the
  // row's remote address. The trace goes to loopback only, two short hops.
  void connectionsListTracesThroughTheWindow() {
    testing::WindowRig rig;
    // Two hops with a 300 ms wait keep the loopback trace short enough for the five-second wait
    // below.
    rig.settings.WriteInteger("", "TraceHops", 2);
    rig.settings.WriteInteger("", "TraceWait", 300);
    // The table the program entry loads, which the window hands to its trace.
    SetProgramLocations(testing::Locations({{Ip(127, 0, 0, 0), Ip(127, 255, 255, 255), "本机"}}));
    MainWindow window(rig.Setup());
    auto* connections = window.findChild<ConnectionsView*>("ConnectionsList");
    QVERIFY(connections);
    pylo::ConnectionEntry entry{};
    entry.transport = pylo::kTransportTcp;
    entry.key = 5;
    entry.state = 4;
    entry.remoteAddress = 0x0900007F;  // 127.0.0.9 as it lies in packets
    entry.remotePort = 0x901F;         // 8080
    connections->Refresh(std::span(&entry, 1));
    connections->setCurrentItem(connections->topLevelItem(0));
    auto* page = window.findChild<TracePage*>();
    QVERIFY(page);
    QSignalSpy ended(page, &TracePage::runEnded);
    // Triggering the menu's action traces the current row, which is why the row is made current
    // first.
    connections->ContextMenu()->findChild<QAction*>("TraceHackerItem")->trigger();
    QCOMPARE(window.CurrentPage(), static_cast<int>(kTracePage));
    QCOMPARE(page->HostBox()->text(), Q("127.0.0.9"));
    QVERIFY(page->Running());
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    QVERIFY(page->Output()->toPlainText().startsWith(Q("分析 ")));
    QVERIFY(page->Output()->toPlainText().contains(Q("(127.0.0.9) 本机")));
    // Clears the table set at the start, so it does not outlive this test.
    SetProgramLocations(nullptr);
  }
};

}  // namespace kest

QTEST_MAIN(kest::TracePageTest)
#include "trace_page_qtest.moc"
