// A dialog's controls are plain: every line goes through the property system, with the old
// property names taken to their Qt counterparts.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <memory>

#include "app/lang/component_text.h"
#include "app/lang/form_translation.h"
#include "app/lang/language.h"

namespace kest {
namespace {

// Turns the file's UTF-8 literals into QString, so the Chinese captions compare as text rather
// than as bytes.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

class TestLanguage : public Language {
 public:
  // Parses the given bytes and loads them straight into a Language, without a file on disk; the
  // empty second argument is passed as the tests' loads elsewhere pass it.
  explicit TestLanguage(const QByteArray& utf8) {
    Load(ParseLanguageFile(std::as_bytes(std::span(utf8.constData(), utf8.size()))), {});
  }
};

// A control with properties of each type the property system hands over.
class Gauge : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int level MEMBER level_)
  Q_PROPERTY(uint limit MEMBER limit_)
  Q_PROPERTY(qlonglong total MEMBER total_)
  Q_PROPERTY(QStringList entries MEMBER entries_)
  Q_PROPERTY(QString note MEMBER note_)
  Q_PROPERTY(QString fixed READ fixed)

 public:
  using QWidget::QWidget;
  // Has no setter, so the "Gauge1.Fixed" line in the translation has nothing to write to.
  QString fixed() const { return "fixed"; }

  // Every numeric field starts at 7, so numbersAreDecimalAndMustFit can tell a written value from
  // an untouched one by comparing with 7.
  int level_ = 7;
  uint limit_ = 7;
  qlonglong total_ = 7;
  QStringList entries_ = {"e"};
  QString note_ = "n";
};

// The entry dialog "InputD" with one control of each kind.
struct InputDialog {
  // The object names are the component names the [InputD] section's lines use; the dialog itself
  // is found by its own name "InputD".
  InputDialog() {
    dialog->setObjectName("InputD");
    dialog->setWindowTitle(Q("输入"));
    okButton->setObjectName("OKBtn");
    label->setObjectName("Label1");
    edit->setObjectName("Edit1");
    checkBox->setObjectName("CheckBox1");
    combo->setObjectName("Combo1");
    combo->addItems({"IP", "Subnet"});
    memo->setObjectName("Memo1");
    list->setObjectName("ListView1");
    list->setHeaderLabels({"a", "b"});
    gauge->setObjectName("Gauge1");
    // "After" is the line InputDFile always appends last, so its text shows whether the
    // translation ran to the end of the section.
    after->setObjectName("After");
    copyItem->setObjectName("N1");
  }

  // Declared first so that it exists before the members below are made with it as their parent;
  // deleting it deletes every child widget with it.
  std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
  QPushButton* okButton = new QPushButton(Q("确定"), dialog.get());
  QLabel* label = new QLabel(Q("地址"), dialog.get());
  QLineEdit* edit = new QLineEdit(dialog.get());
  QCheckBox* checkBox = new QCheckBox(Q("记住"), dialog.get());
  QComboBox* combo = new QComboBox(dialog.get());
  QTextEdit* memo = new QTextEdit(dialog.get());
  QTreeWidget* list = new QTreeWidget(dialog.get());
  Gauge* gauge = new Gauge(dialog.get());
  QLabel* after = new QLabel(Q("后"), dialog.get());
  QMenu* menu = new QMenu(dialog.get());
  // A menu action rather than a widget, so the test shows that actions are translated too under
  // their object name "N1".
  QAction* copyItem = menu->addAction(Q("复制"));
};

// The first line names three languages, two empty lines follow, and then the [InputD] header.
// Language 1 takes the second "|" piece of each value, and language 2 the third.
QByteArray InputDFile(const QByteArray& lines) {
  return QByteArray("中文|English|Deutsch\r\n\r\n\r\n[InputD]\r\n") + lines +
         "After.Caption=后|After\r\n";
}

class DialogTranslation : public QObject {
  Q_OBJECT

 private slots:
  // A value with an empty first piece, such as "Hint=|Dialog hint", still gives language 1 its
  // second piece.
  void translatesThroughProperties() {
    TestLanguage language(
        InputDFile("Caption=输入|Input\r\n"
                   "Hint=|Dialog hint\r\n"
                   "OKBtn.Caption=确定|OK\r\n"
                   "OKBtn.Hint=|Confirm\r\n"
                   "Label1.Caption=地址|Address\r\n"
                   "Label1.Hint=|Label hint\r\n"
                   "Label1.Alignment=|1\r\n"
                   "Edit1.Text=|10.0.0.1\r\n"
                   "Edit1.MaxLength=|12\r\n"
                   "CheckBox1.Checked=|1\r\n"
                   "CheckBox1.Caption=|Remember\r\n"
                   "Combo1.Text=|Subnet\r\n"
                   "Memo1.Text=|whole text\r\n"
                   "ListView1.Columns=|A'B'C\r\n"
                   "Gauge1.Entries=|x'y''z\r\n"
                   "Gauge1.NOTE=|note text\r\n"
                   "Gauge1.Level=|-12\r\n"
                   "Gauge1.Limit=|4000000000\r\n"
                   "Gauge1.Total=|9000000000\r\n"
                   "Gauge1.Fixed=|x\r\n"
                   "Gauge1.Unknown=|x\r\n"
                   "Gauge1.Caption=|not a window\r\n"
                   "N1.Caption=|&Copy\r\n"
                   "N1.Hint=|Copy hint\r\n"));
    InputDialog input;
    // Saved before translating, so the comparison below can show that the Alignment line left the
    // label as it was.
    const Qt::Alignment alignment = input.label->alignment();
    QVERIFY(TranslateForm(language, input.dialog.get(), 1));

    QCOMPARE(input.dialog->windowTitle(), "Input");
    QCOMPARE(input.dialog->toolTip(), "Dialog hint");
    QCOMPARE(input.okButton->text(), "OK");
    QCOMPARE(input.okButton->toolTip(), "Confirm");  // a plain button's hint is its hint
    QCOMPARE(input.label->text(), "Address");
    QCOMPARE(input.label->toolTip(), "Label hint");
    QCOMPARE(input.label->alignment(), alignment);  // enumerations take nothing
    QCOMPARE(input.edit->text(), "10.0.0.1");
    QCOMPARE(input.edit->maxLength(), 12);
    QVERIFY(!input.checkBox->isChecked());  // neither do Booleans
    QCOMPARE(input.checkBox->text(), "Remember");
    QCOMPARE(input.combo->currentText(), "Subnet");
    QCOMPARE(input.memo->toPlainText(), "whole text");
    QCOMPARE(input.list->headerItem()->text(0), "a");  // a plain list view has no Columns
    // "x'y''z" splits at each apostrophe, and the doubled one gives an empty entry, which makes
    // four entries.
    QCOMPARE(input.gauge->entries_, (QStringList{"x", "y", "", "z"}));
    // The line says "NOTE" and still reaches the "note" property, so property names are matched
    // without regard to case.
    QCOMPARE(input.gauge->note_, "note text");
    QCOMPARE(input.gauge->level_, -12);
    QCOMPARE(input.gauge->limit_, 4000000000u);
    QCOMPARE(input.gauge->total_, 9000000000LL);
    // A Caption on a control that is not a window leaves its window title empty.
    QCOMPARE(input.gauge->windowTitle(), "");
    QCOMPARE(input.copyItem->text(), "&Copy");
    QCOMPARE(input.copyItem->toolTip(), "Copy hint");
    // The Fixed, Unknown and not-a-window Caption lines did not stop the run, because the last
    // line was still applied.
    QCOMPARE(input.after->text(), "After");
  }

  // Language 2 is the third column, and the OKBtn line has no third piece, so in the second dialog
  // the button keeps its own caption.
  void aLanguageWithoutTextKeepsTheCaption() {
    TestLanguage language(InputDFile("OKBtn.Caption=确定|OK\r\n"));
    InputDialog input;
    QVERIFY(TranslateForm(language, input.dialog.get(), 1));
    QCOMPARE(input.okButton->text(), "OK");
    InputDialog second;
    QVERIFY(TranslateForm(language, second.dialog.get(), 2));
    QCOMPARE(second.okButton->text(), Q("确定"));
  }

  // The number is read as 0x00BBGGRR. For example, 16744448 is 0xFF8000, so blue is 0xFF, green
  // 0x80 and red 0. A text that is no number, or a number past 32 bits, stops the translation, yet
  // TranslateForm still reports success.
  void labelColourIsANumber() {
    const struct {
      const char* why;
      const char* text;
      std::optional<QColor> colour;  // none: the label keeps its look
      bool goesOn;
    } kCases[] = {
        {"red is the lowest byte", "255", QColor(255, 0, 0), true},
        {"blue is the third byte", "16744448", QColor(0, 0x80, 0xFF), true},
        {"a system colour number changes nothing", "-16777201", {}, true},
        {"beyond three bytes changes nothing", "16777216", {}, true},
        {"no number ends the translation", "red", {}, false},
        {"beyond 32 bits ends the translation", "4294967296", {}, false},
    };
    for (const auto& c : kCases) {
      TestLanguage language(InputDFile(QByteArray("Label1.Color=|") + c.text + "\r\n"));
      InputDialog input;
      QVERIFY2(TranslateForm(language, input.dialog.get(), 1), c.why);
      // The background is filled only when a colour was applied; otherwise the label keeps its
      // look.
      QVERIFY2(input.label->autoFillBackground() == c.colour.has_value(), c.why);
      if (c.colour)
        QVERIFY2(input.label->palette().color(input.label->backgroundRole()) == *c.colour, c.why);
      // Whether the appended "After" line took effect shows whether the colour line ended the run.
      QVERIFY2((input.after->text() == "After") == c.goesOn, c.why);
    }
  }

  // Only plain decimal digits with an optional sign are taken, and the result must fit the
  // property's type. For example, "2147483648" is one past the int maximum of 2147483647, so it is
  // refused and the run stops before "After".
  void numbersAreDecimalAndMustFit() {
    const struct {
      const char* property;
      const char* text;
      bool accepted;
    } kCases[] = {
        {"Level", "12", true},
        {"Level", "-5", true},
        {"Level", "+8", true},
        {"Level", "-2147483648", true},
        {"Level", " 12", false},
        {"Level", "12 ", false},
        {"Level", "", false},
        {"Level", "0x1F", false},
        {"Level", "1e3", false},
        {"Level", "2147483648", false},
        {"Level", "\xEF\xBC\x91", false},  // a full-width digit one
        {"Limit", "4294967295", true},
        {"Limit", "-1", false},
        {"Limit", "4294967296", false},
        {"Total", "-9223372036854775808", true},
        {"Total", "9223372036854775808", false},
    };
    for (const auto& c : kCases) {
      const QByteArray why = QByteArray(c.property) + "=" + c.text;
      TestLanguage language(
          InputDFile("Gauge1." + QByteArray(c.property) + "=x|" + c.text + "\r\n"));
      InputDialog input;
      QVERIFY2(TranslateForm(language, input.dialog.get(), 1), why.constData());
      // The properties are named in lower case, as Gauge declares them, so "Level" becomes
      // "level".
      const QVariant value = input.gauge->property(QByteArray(c.property).toLower());
      // No accepted case writes 7, so any change from the starting value proves the line was
      // applied.
      const bool changed = value.toLongLong() != 7;
      QVERIFY2(changed == c.accepted, why.constData());
      // The stored number prints without a plus sign, so "+8" must read back as "8".
      if (c.accepted) QVERIFY2(value.toString() == Q(c.text).remove('+'), why.constData());
      QVERIFY2((input.after->text() == "After") == c.accepted, why.constData());
    }
  }

  // When the dialog is marked with kUnicodeFamilyProperty, the OKBtn.Hint line lands in the
  // button's text instead of its tool tip, and Label1.Color no longer fills the background.
  void aDialogMaySayItIsUnicode() {
    TestLanguage language(InputDFile("OKBtn.Hint=|OK\r\nLabel1.Color=|255\r\n"));
    InputDialog input;
    input.dialog->setProperty(kUnicodeFamilyProperty, true);
    QVERIFY(TranslateForm(language, input.dialog.get(), 1));
    QCOMPARE(input.okButton->text(), "OK");
    QVERIFY(input.okButton->toolTip().isEmpty());
    QVERIFY(!input.label->autoFillBackground());
  }
};

}  // namespace
}  // namespace kest

// The Q_OBJECT classes live in this source file, so the moc output included below is what builds
// their meta-objects.
QTEST_MAIN(kest::DialogTranslation)
#include "dialog_translation_qtest.moc"
