// The about page: its lines, the maker link, and the credits fade that must leave the event
// loop running.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <vector>

#include "app/ui/about/about_page.h"

namespace kest {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A missing label returns a placeholder naming it, so a QCOMPARE failure shows which object name
// was absent instead of dereferencing null.
QString LabelText(const QWidget& page, const char* name) {
  auto* label = page.findChild<QLabel*>(name);
  return label ? label->text() : QString("<no label %1>").arg(name);
}

}  // namespace

class AboutPageTest : public QObject {
  Q_OBJECT

 private:
  // The memory figure is in KB and is shown with thousands separators, as "16,384,256 KB".
  SystemFacts facts_{"Linux 6.1 (Build 0: Test OS)", 16384256};
  std::vector<QUrl> opened_;

  // The facts source reads facts_ when called, so a later change is seen by Refresh. The opener
  // records each URL and reports success.
  std::unique_ptr<AboutPage> MakePage() {
    auto page = std::make_unique<AboutPage>(
        nullptr, [this] { return facts_; },
        [this](const QUrl& url) {
          opened_.push_back(url);
          return true;
        });
    page->resize(400, 300);
    page->show();
    return page;
  }

 private slots:
  // QtTest runs init before every test slot, so each slot starts from the same facts and no opened
  // links.
  void init() {
    facts_ = {"Linux 6.1 (Build 0: Test OS)", 16384256};
    opened_.clear();
  }

  void showsProductVersionSystemAndMemory() {
    auto page = MakePage();
    page->SetVersion("1.2.3.4");
    QCOMPARE(LabelText(*page, "ProductLabel"), Q("澄岚防火墙软件"));
    QCOMPARE(LabelText(*page, "VersionLabel"), Q("版本 1.2.3.4"));
    QCOMPARE(LabelText(*page, "SystemLabel"), QString("Linux 6.1 (Build 0: Test OS)"));
    QCOMPARE(LabelText(*page, "MemoryCaption"), Q("可用内存:"));
    QCOMPARE(LabelText(*page, "MemoryLabel"), QString("16,384,256 KB"));
  }

  void refreshRereadsTheSystemFacts() {
    auto page = MakePage();
    facts_ = {"Linux 6.2 (Build 7)", std::nullopt};
    page->Refresh();
    QCOMPARE(LabelText(*page, "SystemLabel"), QString("Linux 6.2 (Build 7)"));
    QCOMPARE(LabelText(*page, "MemoryLabel"), QString());  // unknown: no figure at all
  }

  void makerLineOpensTheWebSite() {
    auto page = MakePage();
    auto* maker = page->findChild<QLabel*>("MakerLabel");
    QVERIFY(maker);
    // A right click is ignored; only the left button opens the site.
    QTest::mouseClick(maker, Qt::RightButton);
    QVERIFY(opened_.empty());
    QTest::mouseClick(maker, Qt::LeftButton);
    QCOMPARE(opened_.size(), std::size_t{1});
    QCOMPARE(opened_[0], QUrl(kProductWebSite));
  }

  void creditsNeedShiftAndRightButton() {
    auto page = MakePage();
    auto* product = page->findChild<QLabel*>("ProductLabel");
    auto* credits = page->findChild<QLabel*>("CreditsLabel");
    QVERIFY(product && credits);
    // Neither the right button alone nor Shift with the left button shows the credits.
    QTest::mouseClick(product, Qt::RightButton);
    QTest::mouseClick(product, Qt::LeftButton, Qt::ShiftModifier);
    QVERIFY(!credits->isVisible());
    QVERIFY(!page->CreditsRunning());

    QTest::mouseClick(product, Qt::RightButton, Qt::ShiftModifier);
    QVERIFY(credits->isVisible());
    QCOMPARE(page->CreditsColour(), QColor(Qt::white));
    QCOMPARE(credits->geometry(), page->rect());  // over the whole page
  }

  void creditsFadeWhiteToBlackToWhiteThenHide() {
    auto page = MakePage();
    // Steps of 1 ms let the whole fade finish well inside the timeout.
    page->SetCreditsStepMs(1);
    auto* credits = page->findChild<QLabel*>("CreditsLabel");
    QSignalSpy colours(page.get(), &AboutPage::creditsColourChanged);
    int ticksDuringFade = 0;
    QTimer other;
    // This timer only fires while the event loop runs, so a nonzero count proves the fade does not
    // block it.
    connect(&other, &QTimer::timeout, [&] { ticksDuringFade += page->CreditsRunning(); });
    other.start(2);

    page->ShowCredits();
    QVERIFY(page->CreditsRunning());  // returned at once: the fade runs from the event loop
    page->ShowCredits();              // a second request does not restart it
    QTRY_VERIFY_WITH_TIMEOUT(!page->CreditsRunning(), 20000);
    QVERIFY(!credits->isVisible());
    QVERIFY(ticksDuringFade > 0);

    // One colour signal is sent per step on each leg of the fade.
    QCOMPARE(colours.size(), 2 * kCreditsFadeSteps);
    std::vector<int> greys;
    for (const auto& args : colours) {
      const auto colour = args.at(0).value<QColor>();
      QCOMPARE(colour.red(), colour.green());
      QCOMPARE(colour.green(), colour.blue());
      greys.push_back(colour.red());
    }
    for (int i = 0; i < kCreditsFadeSteps; ++i) {
      QCOMPARE(greys[i], 255 - i);                // white to black
      QCOMPARE(greys[kCreditsFadeSteps + i], i);  // and back
    }
  }

  void creditsStepAtTheRealPace() {
    auto page = MakePage();
    // CreditsGreyAt maps a step to its grey: step 0 gives 255, steps 255 and 256 give 0, and step
    // 511 gives 255 again.
    QCOMPARE(CreditsGreyAt(0), 255);
    QCOMPARE(CreditsGreyAt(255), 0);
    QCOMPARE(CreditsGreyAt(256), 0);
    QCOMPARE(CreditsGreyAt(511), 255);
    page->ShowCredits();
    // At 20 ms a step the whole fade takes over ten seconds; a fraction of it already
    // darkens the text while the page stays responsive.
    QTRY_VERIFY_WITH_TIMEOUT(page->CreditsColour().red() < 255, 5000);
    QVERIFY(page->CreditsRunning());
  }
};

}  // namespace kest

// QTEST_MAIN supplies main with a QApplication, and the moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(kest::AboutPageTest)
#include "about_page_qtest.moc"
