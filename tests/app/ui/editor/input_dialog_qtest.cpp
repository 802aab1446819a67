// The entry dialog: what typing puts into its box, when "确定" closes it, and its texts
// through the language file.
#include "app/ui/editor/input_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <span>

#include "app/lang/language.h"

namespace kest {
namespace {

// The caption and text of one message that the dialog wanted to show.
struct Refusal {
  QString caption;
  QString text;
};

// A dialog shown without a modal loop, its refusals recorded instead of shown.
struct ShownDialog {
  // The message shower is replaced so that refusals are recorded instead of opening a modal box.
  // show() with no exec lets clicks and key presses run directly.
  explicit ShownDialog(InputMode mode) : dialog(mode) {
    dialog.SetMessageShower([this](QWidget*, const QString& caption, const QString& text) {
      refusals.push_back({caption, text});
    });
    dialog.show();
  }
  void Type(const QString& text) {
    // The box is cleared first so the typed text replaces what was there.
    dialog.Edit()->clear();
    QTest::keyClicks(dialog.Edit(), text);
  }
  void PressOk() { dialog.findChild<QPushButton*>("OKBtn")->click(); }

  InputDialog dialog;
  std::vector<Refusal> refusals;
};

// Parses the UTF-8 bytes as a language file, loads them, then selects the language by its index.
void LoadLanguage(const QByteArray& utf8, int language) {
  ProgramLanguage().Load(ParseLanguageFile(std::as_bytes(std::span(utf8.constData(), utf8.size()))),
                         {});
  ProgramLanguage().SetCurrentLanguage(language);
}

}  // namespace

class InputDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    // Unloads the file and goes back to language 0 after every test, so later tests see the
    // built-in texts.
    ProgramLanguage().Load(std::nullopt, {}), ProgramLanguage().SetCurrentLanguage(0);
  }

  // With no language file loaded, the built-in Chinese texts are used.
  void builtInTexts() {
    InputDialog dialog(InputMode::kAddress);
    QCOMPARE(dialog.objectName(), QStringLiteral("InputD"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("请输入"));
    QCOMPARE(dialog.findChild<QLabel*>("Label1")->text(), QStringLiteral("请输入"));
    QCOMPARE(dialog.findChild<QPushButton*>("OKBtn")->text(), QStringLiteral("确定"));
    QCOMPARE(dialog.findChild<QPushButton*>("CancelBtn")->text(), QStringLiteral("取消"));
  }

  void typingKeepsOnlyDigitsAndDots() {
    ShownDialog shown(InputMode::kAddress);
    QTest::keyClicks(shown.dialog.Edit(), QStringLiteral("1a9 2.-1,6x8."));
    // Characters beyond Latin-1 come as a key event's text.
    QTest::sendKeyEvent(QTest::Press, shown.dialog.Edit(), Qt::Key_unknown, QStringLiteral("中"),
                        Qt::NoModifier);
    QTest::keyClicks(shown.dialog.Edit(), QStringLiteral("1.Z1"));
    QCOMPARE(shown.dialog.Text(), QStringLiteral("192.168.1.1"));
    QTest::keyClick(shown.dialog.Edit(), Qt::Key_Backspace);
    QCOMPARE(shown.dialog.Text(), QStringLiteral("192.168.1."));
    // Left puts the cursor before the trailing dot, where 'q' is dropped and '7' is inserted,
    // giving "192.168.17.".
    QTest::keyClick(shown.dialog.Edit(), Qt::Key_Left);
    QTest::keyClicks(shown.dialog.Edit(), QStringLiteral("q7"));
    QCOMPARE(shown.dialog.Text(), QStringLiteral("192.168.17."));
  }

  // Each row holds text that its mode's check refuses, together with that mode's message.
  void refusedTextKeepsTheDialogOpen_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("address") << int(InputMode::kAddress) << "10.1.0.0"
                             << QStringLiteral("IP地址格式不对,请重新输入");
    QTest::newRow("mask") << int(InputMode::kMask) << "192.255.255.0"
                          << QStringLiteral("子网掩码格式不对,请重新输入");
    QTest::newRow("port") << int(InputMode::kPort) << "65536"
                          << QStringLiteral("端口地址格式不对,请重新输入");
  }
  void refusedTextKeepsTheDialogOpen() {
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QString, message);
    ShownDialog shown(static_cast<InputMode>(mode));
    shown.Type(text);
    shown.PressOk();
    QVERIFY(shown.dialog.isVisible());
    QCOMPARE(shown.dialog.Text(), text);
    QCOMPARE(shown.refusals.size(), std::size_t{1});
    QCOMPARE(shown.refusals[0].caption, QStringLiteral("提示"));
    QCOMPARE(shown.refusals[0].text, message);
    // Corrected, it closes with OK on the next try.
    shown.Type(QStringLiteral("255.255.255.0"));
    if (mode == int(InputMode::kAddress)) shown.Type(QStringLiteral("10.1.0.1"));
    if (mode == int(InputMode::kPort)) shown.Type(QStringLiteral("65535"));
    shown.PressOk();
    QVERIFY(!shown.dialog.isVisible());
    // OK now accepts, and no second refusal was recorded.
    QCOMPARE(shown.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(shown.refusals.size(), std::size_t{1});
  }

  void enterConfirmsAndEscapeCancels() {
    ShownDialog confirmed(InputMode::kPort);
    confirmed.Type(QStringLiteral("8080"));
    // Return acts as OK, so a valid port closes the dialog as accepted.
    QTest::keyClick(confirmed.dialog.Edit(), Qt::Key_Return);
    QCOMPARE(confirmed.dialog.result(), int(QDialog::Accepted));

    ShownDialog refused(InputMode::kPort);
    refused.Type(QStringLiteral("8.0"));
    // Return on invalid text is refused just as OK is, so the dialog stays open.
    QTest::keyClick(refused.dialog.Edit(), Qt::Key_Return);
    QVERIFY(refused.dialog.isVisible());
    QCOMPARE(refused.refusals.size(), std::size_t{1});

    ShownDialog cancelled(InputMode::kAddress);
    cancelled.Type(QStringLiteral("1.2.3"));
    // Escape rejects without checking the text, so nothing is recorded as refused.
    QTest::keyClick(cancelled.dialog.Edit(), Qt::Key_Escape);
    QVERIFY(!cancelled.dialog.isVisible());
    QCOMPARE(cancelled.dialog.result(), int(QDialog::Rejected));
    QVERIFY(cancelled.refusals.empty());
  }

  void textsComeFromTheLanguageFile() {
    // Language 1 selects the second of the '|'-separated texts under [InputD]. Under [Other], the
    // built-in Chinese texts are the keys for the caption and the port message.
    LoadLanguage(
        "中文|English\r\n\r\n\r\n[InputD]\r\nCaption=请输入|Enter\r\nOKBtn.Caption=确定|OK\r\n"
        "[Other]\r\n提示=Hint\r\n端口地址格式不对,请重新输入=Bad port, try again\r\n",
        1);
    ShownDialog shown(InputMode::kPort);
    QCOMPARE(shown.dialog.windowTitle(), QStringLiteral("Enter"));
    QCOMPARE(shown.dialog.findChild<QPushButton*>("OKBtn")->text(), QStringLiteral("OK"));
    // 70000 is above 65535, so it is refused, and the refusal shows the translated caption and
    // text.
    shown.Type(QStringLiteral("70000"));
    shown.PressOk();
    QCOMPARE(shown.refusals.size(), std::size_t{1});
    QCOMPARE(shown.refusals[0].caption, QStringLiteral("Hint"));
    QCOMPARE(shown.refusals[0].text, QStringLiteral("Bad port, try again"));
  }
};

}  // namespace kest

QTEST_MAIN(kest::InputDialogTest)
#include "input_dialog_qtest.moc"
