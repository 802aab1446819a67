// Page 1 over the daemon's own logic: rows and marks, "新建..." with the program chooser and
// "允许访问网络", moves and deleting, and what each change uploads.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/lang/language.h"
#include "app/lang/language_file.h"
#include "app/ui/pages/app_access_dialog.h"
#include "app/ui/pages/app_rules_page.h"
#include "tests/app/ui/pages/rule_page_fixtures.h"

namespace kest::testing {
namespace {

// The page with a chooser that returns `program` (nothing: the user cancelled).
struct AppPage {
  // Fill runs here, so rules a test appends to rig.appRules before building AppPage already show
  // as rows.
  explicit AppPage(PageRig& rig) : page(rig.appRules, rig.AppUpload()) {
    // The chooser reads `program` through `this` only when "新建..." is clicked, so each test sets
    // it in New just before the click.
    page.SetProgramChooser([this](QWidget*) {
      ++choices;
      return program;
    });
    page.Fill();
  }
  // "新建..." with Form4 answered by `answer` (an action on the dialog); whether it came up.
  bool New(std::optional<std::string> chosen, std::function<void(QWidget*)> answer) {
    program = std::move(chosen);
    // The watcher starts before the click, so its 10 ms timer is already polling when Form4 comes
    // up during the click.
    ModalAnswer form4("Form4", std::move(answer));
    Button(page, "AppRuleNew")->click();
    // Acted is false at once when Form4 never showed, for example when the chooser returned
    // nothing; New does not wait out the watcher's five seconds.
    return form4.Acted();
  }

  AppRulesPage page;
  std::optional<std::string> program;
  // Counts chooser calls; cancelledChooserShowsNoDialog expects exactly one per "新建...".
  int choices = 0;
};

}  // namespace

// Each slot builds its own PageRig, so every test starts from an empty daemon and empty lists.
class AppRulesPageTest : public QObject {
  Q_OBJECT

 private slots:
  void clickAppliesTheMarkAndUploads() {
    PageRig rig;
    // The last two rows show that a nonzero access alone does not mark a row: 0x20 is unmarked
    // like 0.
    rig.appRules.Append(AppRule("/usr/bin/curl", 0x12, 0));  // TCP and the detailed bit
    rig.appRules.Append(AppRule("/usr/bin/wget", 0, 1));
    rig.appRules.Append(AppRule("/usr/bin/ssh", 0x20, 0));  // only the ask bit: no protocol
    AppRulesPage page(rig.appRules, rig.AppUpload());
    page.Fill();
    QCOMPARE(Rows(page.List()),
             (QStringList{"/usr/bin/curl +", "/usr/bin/wget -", "/usr/bin/ssh -"}));

    // A marked row's rule passes everything, whatever detail it had.
    ClickRow(page, 0);
    QCOMPARE(page.Memo()->toPlainText(), QString("/usr/bin/curl"));
    // The upload carries the whole list; only curl changes, to 7 0, dropping the detailed bit that
    // made 0x12.
    QCOMPARE(rig.DaemonAppRules(),
             (QStringList{"/usr/bin/curl 7 0", "/usr/bin/wget 0 1", "/usr/bin/ssh 32 0"}));

    // Unticking blocks it.
    page.List()->item(0)->setCheckState(Qt::Unchecked);
    // 0 1 is the same pair the unmarked wget row already holds: no access, action 1.
    QCOMPARE(rig.DaemonAppRules()[0], QString("/usr/bin/curl 0 1"));

    // This adds a row only; the check reads the list back, not the daemon.
    page.AppendRow("/usr/bin/nc", true);
    QCOMPARE(Rows(page.List()).back(), QString("/usr/bin/nc +"));
  }

  void newRuleAnswers_data() {
    QTest::addColumn<QString>("button");  // empty: Esc; "close": the close box
    QTest::addColumn<QString>("row");     // the new row, empty when none
    QTest::addColumn<QStringList>("daemon");
    QTest::newRow("allow") << "AllowBtn"
                           << "/opt/app +" << QStringList{"/opt/app 7 0"};
    QTest::newRow("deny") << "DenyBtn"
                          << "/opt/app -" << QStringList{"/opt/app 0 1"};
    QTest::newRow("Esc denies") << ""
                                << "/opt/app -" << QStringList{"/opt/app 0 1"};
    QTest::newRow("the close box denies") << "close"
                                          << "/opt/app -" << QStringList{"/opt/app 0 1"};
    QTest::newRow("cancel makes nothing") << "CancelBtn"
                                          << "" << QStringList{"none"};
  }
  void newRuleAnswers() {
    QFETCH(QString, button);
    QFETCH(QString, row);
    QFETCH(QStringList, daemon);
    PageRig rig;
    AppPage app(rig);
    QString shown;
    // The label is read inside the answer because Form4 is gone by the time New returns.
    QVERIFY(app.New("/opt/app", [&](QWidget* form4) {
      shown = form4->findChild<QLabel*>("FileLabel")->text();
      if (button.isEmpty()) {
        QTest::keyClick(form4, Qt::Key_Escape);
      } else if (button == "close") {
        form4->close();
      } else {
        form4->findChild<QPushButton*>(button)->click();
      }
    }));
    QCOMPARE(shown, QString("/opt/app"));
    // An empty expected row means the list must stay empty.
    QCOMPARE(Rows(app.page.List()), row.isEmpty() ? QStringList{} : QStringList{row});
    QCOMPARE(rig.appRules.Size(), std::size_t(row.isEmpty() ? 0 : 1));
    // "none" is what DaemonAppRules reports when the daemon holds no set, that is, when nothing
    // was uploaded.
    QCOMPARE(rig.DaemonAppRules(), daemon);
  }

  void newRuleForAProgramThatHasOneChangesItWithoutARow() {
    PageRig rig;
    // 0x17 is 23, the detailed bit plus 7; after Deny it becomes 0 1, the same as a plain blocked
    // rule.
    rig.appRules.Append(AppRule("/opt/app", 0x17, 0));
    rig.appRules.Append(AppRule("/opt/other", 7, 0));
    AppPage app(rig);
    QVERIFY(app.New("/opt/app", Press("DenyBtn")));
    // No second row or rule; the row and the daemon show the changed action at once.
    QCOMPARE(Rows(app.page.List()), (QStringList{"/opt/app -", "/opt/other +"}));
    QCOMPARE(rig.appRules.Size(), std::size_t{2});
    QCOMPARE(rig.DaemonAppRules(), (QStringList{"/opt/app 0 1", "/opt/other 7 0"}));

    // "详细设置" opens the program's rule; Cancel keeps it as it now stands.
    ModalAnswer cancel("RuleD", Press("cancelButton"));
    QVERIFY(app.New("/opt/app", Press("DetailBtn")));
    QVERIFY(cancel.Acted());
    QCOMPARE(Rows(app.page.List()), (QStringList{"/opt/app +", "/opt/other +"}));
    QCOMPARE(rig.DaemonAppRules(), (QStringList{"/opt/app 7 0", "/opt/other 7 0"}));
  }

  void detailsThenCancelLeavesNothingBehind() {
    PageRig rig;
    rig.appRules.Append(AppRule("/bin/kept", 7, 0));
    AppPage app(rig);
    // Details followed by Cancel for a program that has no rule must add neither a row nor a rule.
    ModalAnswer cancel("RuleD", Press("cancelButton"));
    QVERIFY(app.New("/opt/app", Press("DetailBtn")));
    QVERIFY(cancel.Acted());
    QCOMPARE(Rows(app.page.List()), QStringList{"/bin/kept +"});
    QCOMPARE(rig.appRules.Size(), std::size_t{1});
    QCOMPARE(rig.DaemonAppRules(), QStringList{"/bin/kept 7 0"});
  }

  void detailsThenOkKeepsTheEditedRule() {
    PageRig rig;
    AppPage app(rig);
    QString shownPath;
    // NameEdit is read before SetMatchAction, which presses "确定" and closes the dialog.
    ModalAnswer editor("RuleD", [&](QWidget* dialog) {
      shownPath = dialog->findChild<QLineEdit*>("NameEdit")->text();
      SetMatchAction(dialog, "MatchBlockOption");
    });
    QVERIFY(app.New("/opt/app", Press("DetailBtn")));
    QVERIFY(editor.Acted());
    QCOMPARE(shownPath, QString("/opt/app"));
    // Blocking on a match leaves the row unmarked; the daemon now decides by the editor's
    // actions (the detailed bit) over all three transports.
    QCOMPARE(Rows(app.page.List()), QStringList{"/opt/app -"});
    // 23 is 0x17: the detailed bit 0x10 set on top of 7, with action 1 for block.
    QCOMPARE(rig.DaemonAppRules(), QStringList{"/opt/app 23 1"});
  }

  void changeShowsTheRuleAndStoresIt() {
    PageRig rig;
    rig.appRules.Append(AppRule("/bin/a", 7, 0));
    rig.appRules.Append(AppRule("/bin/b", 0, 1));
    AppRulesPage page(rig.appRules, rig.AppUpload());
    page.Fill();
    ClickRow(page, 0);
    {
      // The scope ends this watcher before the editor watcher for the same dialog name starts, so
      // only the editor answer can act on the next RuleD.
      ModalAnswer cancel("RuleD", Press("cancelButton"));
      Button(page, "AppRuleChange")->click();
      QVERIFY(cancel.Acted());
      // Cancel leaves the uploaded rule as the click had set it, 7 0.
      QCOMPARE(rig.DaemonAppRules()[0], QString("/bin/a 7 0"));
    }
    ModalAnswer editor("RuleD",
                       [](QWidget* dialog) { SetMatchAction(dialog, "MatchBlockOption"); });
    Button(page, "AppRuleChange")->click();
    QVERIFY(editor.Acted());
    QCOMPARE(Rows(page.List()), (QStringList{"/bin/a -", "/bin/b -"}));
    // Only the changed rule differs; /bin/b stays at 0 1.
    QCOMPARE(rig.DaemonAppRules(), (QStringList{"/bin/a 23 1", "/bin/b 0 1"}));
    // Ticking the row makes it a simple rule that passes everything again.
    page.List()->item(0)->setCheckState(Qt::Checked);
    // Ticking drops the detailed bit, bringing 23 1 back to 7 0.
    QCOMPARE(rig.DaemonAppRules()[0], QString("/bin/a 7 0"));
  }

  void cancelledChooserShowsNoDialog() {
    PageRig rig;
    AppPage app(rig);
    QVERIFY(!app.New(std::nullopt, Press("AllowBtn")));
    QCOMPARE(app.choices, 1);
    QCOMPARE(app.page.List()->count(), 0);
    // The server saw no app rule upload at all, not even from Fill on an empty list.
    QCOMPARE(rig.AppUploads(), std::size_t{0});
  }

  void movesAndDelete() {
    PageRig rig;
    rig.appRules.Append(AppRule("/bin/a", 0, 1));
    rig.appRules.Append(AppRule("/bin/b", 7, 0));
    rig.appRules.Append(AppRule("/bin/c", 0, 1));
    AppRulesPage page(rig.appRules, rig.AppUpload());
    page.Fill();
    QPushButton* up = Button(page, "AppRuleUp");
    QPushButton* down = Button(page, "AppRuleDown");
    // Both moves need a selection; row 0 then allows only down.
    QVERIFY(!up->isEnabled() && !down->isEnabled());  // nothing selected
    ClickRow(page, 0);
    QVERIFY(!up->isEnabled() && down->isEnabled());

    // The marked rule moves above the unmarked one; the marks travel with their rules.
    ClickRow(page, 1);
    // With /bin/b selected, up swaps it with /bin/a at index 0.
    up->click();
    QCOMPARE(Rows(page.List()), (QStringList{"/bin/b +", "/bin/a -", "/bin/c -"}));
    // The selection follows the moved rule, so the memo shows /bin/b.
    QCOMPARE(page.List()->currentRow(), 0);
    QCOMPARE(page.Memo()->toPlainText(), QString("/bin/b"));
    QCOMPARE(rig.DaemonAppRules(), (QStringList{"/bin/b 7 0", "/bin/a 0 1", "/bin/c 0 1"}));
    QVERIFY(!up->isEnabled() && down->isEnabled());
    down->click();
    // Two downs carry /bin/b from index 0 to index 2, the last row, where down turns off.
    down->click();
    QCOMPARE(Rows(page.List()), (QStringList{"/bin/a -", "/bin/c -", "/bin/b +"}));
    QVERIFY(up->isEnabled() && !down->isEnabled());

    ModalAnswer ok("DeleteQuestion", [](QWidget* box) {
      static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    // Deletes the selected /bin/b after the Ok answer, then uploads the remaining two.
    Button(page, "AppRuleDelete")->click();
    QVERIFY(ok.Acted());
    QCOMPARE(Rows(page.List()), (QStringList{"/bin/a -", "/bin/c -"}));
    QCOMPARE(rig.DaemonAppRules(), (QStringList{"/bin/a 0 1", "/bin/c 0 1"}));
    // Nothing is selected after the delete, so the memo is cleared.
    QVERIFY(page.Memo()->toPlainText().isEmpty());
  }

  void accessDialogIsTranslated() {
    // The first line names the languages, split by "|"; each key then gives one text per language
    // in that order.
    const QByteArray file = QString::fromUtf8(
                                "中文|English\n\n\n[Form4]\nCaption=允许访问网络|Network access\n"
                                "AllowBtn.Caption=允许访问网络|Allow\n"
                                "DetailBtn.Caption=详细设置|Details...\n")
                                .toUtf8();
    ProgramLanguage().Load(ParseLanguageFile(std::as_bytes(std::span(file.data(), file.size()))),
                           {});
    // Index 1 selects the second column, English.
    ProgramLanguage().SetCurrentLanguage(1);
    AppAccessDialog dialog("/opt/app");
    QCOMPARE(dialog.windowTitle(), QString("Network access"));
    QCOMPARE(dialog.findChild<QPushButton*>("AllowBtn")->text(), QString("Allow"));
    QCOMPARE(dialog.findChild<QPushButton*>("DetailBtn")->text(), QString("Details..."));
    // DenyBtn has no entry in the file, so it keeps its built-in Chinese caption.
    QCOMPARE(dialog.findChild<QPushButton*>("DenyBtn")->text(), QString::fromUtf8("禁止访问网络"));
    QCOMPARE(dialog.findChild<QLabel*>("FileLabel")->text(), QString("/opt/app"));
    // AllowBtn is the default button, so Enter allows.
    QVERIFY(dialog.findChild<QPushButton*>("AllowBtn")->isDefault());
    // ProgramLanguage is shared by the whole process, so it is reset here to keep English captions
    // out of the later slots, which expect Chinese.
    ProgramLanguage().Load(std::nullopt, {});
    ProgramLanguage().SetCurrentLanguage(0);
  }
};

}  // namespace kest::testing

// QTEST_MAIN creates the QApplication whose activeModalWidget ModalAnswer polls.
QTEST_MAIN(kest::testing::AppRulesPageTest)
#include "app_rules_page_qtest.moc"
