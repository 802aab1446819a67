// The main window's controls are of the Unicode family: each kind takes its text as its
// kind does, whatever property a line names.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "app/lang/component_text.h"
#include "app/lang/form_translation.h"
#include "app/lang/language.h"

namespace kest {
namespace {

// Builds QStrings from the UTF-8 Chinese literals so they compare equal to the widget texts.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A language loaded from the UTF-8 text of a language file.
class TestLanguage : public Language {
 public:
  // QByteArray(const char*) stops at the NUL, so only the file text is parsed. No setting is
  // passed, which leaves the current language at its default.
  explicit TestLanguage(const char* utf8) {
    const QByteArray bytes(utf8);
    Load(ParseLanguageFile(std::as_bytes(std::span(bytes.constData(), bytes.size()))), {});
  }
};

// Layouts and adders give the widgets their parents.
template <typename T>
T* Named(const char* name, T* object) {
  // TranslateForm matches this object name against the part of a key before the dot, e.g. "Label1"
  // in "Label1.Caption".
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// A main window "Form1" with one control of each kind, some nested in containers.
struct MainWindow {
  // The window is named "Form1" to match the [Form1] section, and each control carries a name that
  // kFile addresses. Layouts and adders reparent every widget under the window, which the
  // unique_ptr owns. The pointer fields only observe.
  MainWindow() {
    window->setObjectName("Form1");
    window->setWindowTitle(Q("澄岚防火墙"));
    firewallMenu = Named("N1", window->menuBar()->addMenu(Q("防火墙(&F)")));
    levelItem = Named("N2", firewallMenu->addAction(Q("安全级别")));
    skinMenu = Named("N3", firewallMenu->addMenu(Q("换肤")));
    // No line names N4, so "None" must stay as it is.
    noneItem = Named("N4", skinMenu->addAction("None"));

    toolButton = Named("ToolButton1", new QToolButton);
    toolButton->setToolTip(Q("安全级别"));
    // ToolButton1.Caption gives "0" as piece 0, but the test expects this text to stay after
    // translation.
    toolButton->setText("0");
    window->addToolBar("tools")->addWidget(toolButton);

    auto* notebook = Named("Notebook1", new QStackedWidget);
    window->setCentralWidget(notebook);
    auto* page = Named("0", new QWidget);
    notebook->addWidget(page);
    auto* pageLayout = new QVBoxLayout(page);
    groupBox = Named("GroupBox1", new QGroupBox(Q("当前安全级别")));
    pageLayout->addWidget(groupBox);
    auto* boxLayout = new QVBoxLayout(groupBox);
    auto* inner = Named("Panel1", new QWidget);
    boxLayout->addWidget(inner);
    auto* innerLayout = new QVBoxLayout(inner);
    label = Named("Label1", new QLabel(Q("高")));
    innerLayout->addWidget(label);
    untouched = Named("Label2", new QLabel(Q("不翻译")));
    innerLayout->addWidget(untouched);
    special = Named("Label3", new QLabel(Q("特殊")));
    innerLayout->addWidget(special);

    button = Named("Button1", new QPushButton(Q("退出")));
    checkBox = Named("CheckBox1", new QCheckBox(Q("声音报警")));
    radio = Named("RadioButton1", new QRadioButton(Q("自动")));
    combo = Named("ComboBox1", new QComboBox);
    combo->addItems({"Auto", "10.0.0.1"});
    // Item data and a selection at index 1 let the test check that items are renamed in place and
    // not rebuilt.
    combo->setItemData(1, 42);
    combo->setCurrentIndex(1);
    memo = Named("Memo1", new QPlainTextEdit(Q("说明")));
    list = Named("ListBox1", new QListWidget);
    list->addItems({"a", "b", "c"});
    for (QWidget* w : std::initializer_list<QWidget*>{button, checkBox, radio, combo, memo, list})
      pageLayout->addWidget(w);

    ports = Named("ListView1", new QTreeWidget);  // a list view: its header shows
    ports->setHeaderLabels({Q("程序"), Q("端口")});
    // Three columns, while language 1 offers only two pieces.
    connections = Named("ListView2", new QTableWidget(0, 3));
    connections->setHorizontalHeaderLabels({"a", "b", "c"});
    programs = Named("TreeView1", new QTreeWidget);  // a tree view: no header
    programs->setHeaderHidden(true);
    // Three nodes: TCP, its child 本地地址, then UDP.
    auto* tcp = new QTreeWidgetItem(programs, {"TCP"});
    new QTreeWidgetItem(tcp, {Q("本地地址")});
    new QTreeWidgetItem(programs, {"UDP"});
    bands = Named("CoolBar1", new QToolBox);
    bands->addItem(new QWidget, "band 0");
    bands->addItem(new QWidget, "band 1");
    for (QWidget* w : std::initializer_list<QWidget*>{ports, connections, programs, bands})
      pageLayout->addWidget(w);

    // Parented to the window, so the tray icon is destroyed with it.
    tray = Named("TrayIcon1", new QSystemTrayIcon(window.get()));
    tray->setToolTip(Q("澄岚防火墙"));
  }

  std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
  QMenu* firewallMenu;
  QAction* levelItem;
  QMenu* skinMenu;
  QAction* noneItem;
  QToolButton* toolButton;
  QGroupBox* groupBox;
  QLabel* label;
  QLabel* untouched;
  QLabel* special;
  QPushButton* button;
  QCheckBox* checkBox;
  QRadioButton* radio;
  QComboBox* combo;
  QPlainTextEdit* memo;
  QListWidget* list;
  QTreeWidget* ports;
  QTableWidget* connections;
  QTreeWidget* programs;
  QToolBox* bands;
  QSystemTrayIcon* tray;
};

QStringList TreeHeader(const QTreeWidget* tree) {
  QStringList texts;
  for (int i = 0; i < tree->columnCount(); ++i) texts << tree->headerItem()->text(i);
  return texts;
}

QStringList TableHeader(const QTableWidget* table) {
  QStringList texts;
  for (int i = 0; i < table->columnCount(); ++i) texts << table->horizontalHeaderItem(i)->text();
  return texts;
}

// QTreeWidgetItemIterator walks depth-first, so a child follows its parent: TCP, 本地地址, UDP. The
// const_cast is there because the iterator takes a non-const tree.
QStringList NodeTexts(const QTreeWidget* tree) {
  QStringList texts;
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
    texts << (*it)->text(0);
  return texts;
}

QStringList ComboItems(const QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  return texts;
}

QStringList ListItems(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

// [InputD] also has a Label1 line, but it belongs to another window, so Label1 must become "High"
// and not "Other window". Inside a piece, ' separates list items. Label3's piece keeps its markup,
// quotes, backslash, U+2028 and trailing blanks as is. "label2" differs from Label2 only in letter
// case. "Label2.Caption" has no piece for language 1.
constexpr char kFile[] =
    "中文|English|Deutsch\r\n"
    "\r\n"
    "\r\n"
    "[InputD]\r\n"
    "Label1.Caption=别的窗口|Other window\r\n"
    "[Form1]\r\n"
    "; the window and its menu take the text whatever the property\r\n"
    "Hint=澄岚防火墙|Firewall|Brandmauer\r\n"
    "N1.Caption=防火墙(&F)|&Firewall|&Brandmauer\r\n"
    "N2.Hint=安全级别|Security level|Sicherheitsstufe\r\n"
    "N3.Caption=换肤|Skins\r\n"
    "\r\n"
    "Label1.Caption=高|High|Hoch\r\n"
    "Label1.Hint=提示|Level hint|Hinweis\r\n"
    "Label1.Color=0|255|255\r\n"
    "Label1.WordWrap=0|1|1\r\n"
    "Button1.Hint=退出|Quit|Beenden\r\n"
    "CheckBox1.Color=声音报警|Sound alarm|Tonalarm\r\n"
    "GroupBox1.Caption=当前安全级别|Current level|Aktuelle Stufe\r\n"
    "RadioButton1.Caption=自动|Automatic|Automatisch\r\n"
    "ToolButton1.Hint=安全级别|Security level|Sicherheitsstufe\r\n"
    "ToolButton1.Caption=0|not a caption|kein Text\r\n"
    "TrayIcon1.Hint=澄岚防火墙|Firewall tray|Brandmauer\r\n"
    "TrayIcon1.Caption=x|not a hint|kein Hinweis\r\n"
    "ComboBox1.Items=自动'地址|Auto'Address'Extra|Automatisch\r\n"
    "Memo1.Lines=说明|first line'second line|erste'zweite\r\n"
    "ListBox1.Items=a'b'c|one'two|eins'zwei'drei'vier\r\n"
    "ListView1.Columns=程序'端口|Program'Port|Programm'Port\r\n"
    "ListView2.Columns=a'b'c|Local'Remote|Lokal'Fern'Zustand\r\n"
    "TreeView1.Items=TCP'本地地址'UDP|TCP'Local address'UDP|TCP'Lokale Adresse\r\n"
    "CoolBar1.Bands=0'1|Tools'Address|Werkzeuge'Adresse\r\n"
    "Label3.Caption=特殊|<b>&amp;</b> = \"q\" \\ 'x' \xE2\x80\xA8 end  |Sonder\r\n"
    "Missing.Caption=无|nobody|niemand\r\n"
    "label2.Hint=|only hint\r\n"
    "Label2.Caption=不翻译\r\n";

class MainWindowTranslation : public QObject {
  Q_OBJECT

 private slots:
  // With language 1, the bare "Hint" line sets the window title, and each control takes its text
  // the way its kind does. A button takes its caption whichever property the line names, while a
  // label ignores Color and WordWrap. A tool button and the tray icon take only Hint.
  void translatesEveryKind() {
    TestLanguage language(kFile);
    MainWindow form;
    QVERIFY(TranslateForm(language, form.window.get(), 1));
    QCOMPARE(language.CurrentLanguage(), 1);

    QCOMPARE(form.window->windowTitle(), "Firewall");
    QCOMPARE(form.firewallMenu->title(), "&Firewall");
    QCOMPARE(form.levelItem->text(), "Security level");
    QCOMPARE(form.skinMenu->title(), "Skins");
    QCOMPARE(form.noneItem->text(), "None");

    QCOMPARE(form.label->text(), "High");
    QCOMPARE(form.label->toolTip(), "Level hint");
    QVERIFY(!form.label->autoFillBackground());  // Color means nothing to a Unicode label
    QVERIFY(!form.label->wordWrap());
    QCOMPARE(form.button->text(), "Quit");  // any property sets a button's caption
    QVERIFY(form.button->toolTip().isEmpty());
    QCOMPARE(form.checkBox->text(), "Sound alarm");
    QCOMPARE(form.groupBox->title(), "Current level");
    QCOMPARE(form.radio->text(), "Automatic");
    QCOMPARE(form.toolButton->toolTip(), "Security level");
    QCOMPARE(form.toolButton->text(), "0");
    QCOMPARE(form.tray->toolTip(), "Firewall tray");

    // The combo grows from two items to three. The list shrinks from three to two. The table keeps
    // "c" because only two pieces were given.
    QCOMPARE(ComboItems(form.combo), (QStringList{"Auto", "Address", "Extra"}));
    QCOMPARE(form.combo->currentIndex(), 1);  // renamed in place: selection and data stay
    QCOMPARE(form.combo->itemData(1).toInt(), 42);
    QCOMPARE(form.memo->toPlainText(), "first line\nsecond line");
    QCOMPARE(ListItems(form.list), (QStringList{"one", "two"}));
    QCOMPARE(TreeHeader(form.ports), (QStringList{"Program", "Port"}));
    QCOMPARE(TableHeader(form.connections), (QStringList{"Local", "Remote", "c"}));
    QCOMPARE(NodeTexts(form.programs), (QStringList{"TCP", "Local address", "UDP"}));
    QCOMPARE(form.bands->itemText(0), "Tools");
    QCOMPARE(form.bands->itemText(1), "Address");

    QCOMPARE(form.special->text(), Q("<b>&amp;</b> = \"q\" \\ 'x' \u2028 end  "));
    // Component names ignore letter case; a line without a text for the language is skipped.
    QCOMPARE(form.untouched->toolTip(), "only hint");
    QCOMPARE(form.untouched->text(), Q("不翻译"));
  }

  // With language 2 the lists follow that language's piece count: one combo item, four list items
  // and three table columns. N3 has no piece 2, so its title stays.
  void listsGrowInTheirOwnLanguage() {
    TestLanguage language(kFile);
    MainWindow form;
    QVERIFY(TranslateForm(language, form.window.get(), 2));
    QCOMPARE(ComboItems(form.combo), (QStringList{"Automatisch"}));
    QCOMPARE(ListItems(form.list), (QStringList{"eins", "zwei", "drei", "vier"}));
    QCOMPARE(form.memo->toPlainText(), "erste\nzweite");
    QCOMPARE(TableHeader(form.connections), (QStringList{"Lokal", "Fern", "Zustand"}));
    // Fewer pieces than nodes: the rest keep their texts.
    QCOMPARE(NodeTexts(form.programs), (QStringList{"TCP", "Lokale Adresse", "UDP"}));
    QCOMPARE(form.skinMenu->title(), Q("换肤"));  // no text for language 2
  }

  // Unlike TranslateText, language 0 here takes piece 0 from the file and replaces the text set in
  // code.
  void languageZeroComesFromTheFileOnly() {
    TestLanguage language(
        "a|b\n\n\n[Form1]\nLabel1.Caption=文件里的|From file\nLabel2.Caption=|x\n");
    MainWindow form;
    form.label->setText(Q("内置"));
    QVERIFY(TranslateForm(language, form.window.get(), 1));
    QCOMPARE(form.label->text(), "From file");
    QVERIFY(TranslateForm(language, form.window.get(), 0));
    QCOMPARE(form.label->text(), Q("文件里的"));  // not the built-in text
    QCOMPARE(form.untouched->text(), "");         // an empty text 0 is a text
  }

  // -1 keeps current language 2 and translates with it, so the title becomes "Brandmauer".
  void minusOneKeepsTheCurrentLanguage() {
    TestLanguage language(kFile);
    language.SetCurrentLanguage(2);
    MainWindow form;
    QVERIFY(TranslateForm(language, form.window.get(), -1));
    QCOMPARE(language.CurrentLanguage(), 2);
    QCOMPARE(form.window->windowTitle(), "Brandmauer");
  }

  // -4 is stored as the current language, yet no piece is applied, and TranslateForm still returns
  // true.
  void negativeLanguageChangesNothing() {
    TestLanguage language(kFile);
    MainWindow form;
    QVERIFY(TranslateForm(language, form.window.get(), -4));
    QCOMPARE(language.CurrentLanguage(), -4);
    QCOMPARE(form.window->windowTitle(), Q("澄岚防火墙"));
    QCOMPARE(form.button->text(), Q("退出"));
  }

  // Without a loaded file, TranslateForm returns false and leaves both the current language and
  // the window alone.
  void withoutAFileNothingChanges() {
    Language language;
    language.SetCurrentLanguage(0);
    MainWindow form;
    QVERIFY(!TranslateForm(language, form.window.get(), 1));
    QCOMPARE(language.CurrentLanguage(), 0);
    QCOMPARE(form.window->windowTitle(), Q("澄岚防火墙"));
  }

  // The overload without a Language uses ProgramLanguage. sizeof kFile - 1 drops the NUL.
  // Afterwards the program language is unloaded and reset, and the final call then returns false.
  void programLanguageIsTheDefault() {
    ProgramLanguage().Load(ParseLanguageFile(std::as_bytes(std::span(kFile, sizeof kFile - 1))),
                           {});
    MainWindow form;
    QVERIFY(TranslateForm(form.window.get(), 2));
    QCOMPARE(ProgramLanguage().CurrentLanguage(), 2);
    QCOMPARE(form.button->text(), "Beenden");
    ProgramLanguage().Load(std::nullopt, {});
    ProgramLanguage().SetCurrentLanguage(0);
    QVERIFY(!TranslateForm(form.window.get()));
  }

  // Each faulty line stops the window's translation: Button1 before it is applied, CheckBox1 after
  // it is not, and TranslateForm still returns true.
  void errorsEndTheWindowsTranslation() {
    const struct {
      const char* why;
      const char* line;
    } kCases[] = {
        {"three pieces for a list of two columns", "ListView1.Columns=a'b|P'Q'R\n"},
        {"more pieces than nodes", "TreeView1.Items=a|1'2'3'4\n"},
        {"more pieces than bands", "CoolBar1.Bands=a|1'2'3\n"},
    };
    for (const auto& c : kCases) {
      const QByteArray file = QByteArray("a|b\n\n\n[Form1]\nButton1.Caption=x|Before\n") + c.line +
                              "CheckBox1.Caption=x|After\n";
      TestLanguage language(file.constData());
      MainWindow form;
      QVERIFY2(TranslateForm(language, form.window.get(), 1), c.why);
      QVERIFY2(form.button->text() == "Before", c.why);
      QVERIFY2(form.checkBox->text() == Q("声音报警"), c.why);
    }
    // The pieces before the one that found no column are applied.
    TestLanguage language("a|b\n\n\n[Form1]\nListView1.Columns=a'b|P'Q'R\n");
    MainWindow form;
    QVERIFY(TranslateForm(language, form.window.get(), 1));
    QCOMPARE(TreeHeader(form.ports), (QStringList{"P", "Q"}));
  }

  // A QDialog child of the window is not translated with the form, even when its children share
  // names with the form's lines such as Label1.
  void dialogsOfTheFormAreNotItsComponents() {
    TestLanguage language("a|b\n\n\n[Form1]\nOKBtn.Caption=x|OK\nLabel1.Caption=x|Mine\n");
    MainWindow form;
    auto* dialog = new QDialog(form.window.get());
    auto* okButton = Named("OKBtn", new QPushButton(Q("确定"), dialog));
    auto* dialogLabel = Named("Label1", new QLabel(Q("对话框"), dialog));
    QVERIFY(TranslateForm(language, form.window.get(), 1));
    QCOMPARE(okButton->text(), Q("确定"));
    QCOMPARE(dialogLabel->text(), Q("对话框"));
    QCOMPARE(form.label->text(), "Mine");
  }

  // Setting kUnicodeFamilyProperty to false makes the button a plain control, so Hint fills its
  // tool tip and not its caption.
  void aPlainControlOnTheMainWindow() {
    TestLanguage language("a|b\n\n\n[Form1]\nButton1.Hint=x|Hint only\n");
    MainWindow form;
    form.button->setProperty(kUnicodeFamilyProperty, false);
    QVERIFY(TranslateForm(language, form.window.get(), 1));
    QCOMPARE(form.button->text(), Q("退出"));
    QCOMPARE(form.button->toolTip(), "Hint only");
  }
};

}  // namespace
}  // namespace kest

QTEST_MAIN(kest::MainWindowTranslation)
#include "main_window_translation_qtest.moc"
