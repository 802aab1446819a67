// Page 11 against a Samba configuration of the test's own in a scratch folder, with Samba's
// real tools: the list and its filter, the kept selection, and the sharing dialog adding,
// changing and removing usershares.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <fstream>

#include "app/network/samba_shares.h"
#include "app/ui/pages/neighbourhood_page.h"
#include "app/ui/pages/share_dialog.h"
#include "app/ui/pages/shares_page.h"

namespace kest {
namespace {

// Turns a UTF-8 literal into a QString, since several expected texts below hold Chinese
// characters.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Flattens each top-level row into its first five columns joined by '|'. The expected rows put the
// folder first, then the share name, the current users, the limit and the comment; for "docs" that
// gives "…/docs|docs|0|5|Documents".
QStringList Rows(QTreeWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    QStringList cells;
    for (int column = 0; column < 5; ++column) cells << item->text(column);
    rows << cells.join('|');
  }
  return rows;
}

// Gives the row index only when the current item is also selected. A current item whose selection
// was cleared, or no current item at all, gives -1.
int SelectedRow(QTreeWidget* list) {
  QTreeWidgetItem* item = list->currentItem();
  return item != nullptr && item->isSelected() ? list->indexOfTopLevelItem(item) : -1;
}

}  // namespace

class SharesPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString docs_, pics_, usershares_;
  SambaSetup setup_;
  std::unique_ptr<SambaShares> shares_;
  std::unique_ptr<SambaUsershares> commands_;
  std::unique_ptr<SharesPage> page_;

  QString Path(const QString& name) const { return dir_->path() + "/" + name; }

  // The usershare folder is a parameter so that one test can point it at a folder that does not
  // exist. Every state directory Samba uses lies in the scratch folder. "admin$" (a name ending in
  // '$') and the printable "laser" are the two shares the page shows only with system shares
  // switched on.
  void WriteConfig(const QString& usershareFolder) {
    std::ofstream conf(Path("smb.conf").toStdString());
    const std::string root = dir_->path().toStdString();
    conf << "[global]\n"
         << "  lock directory = " << root << "/samba\n"
         << "  state directory = " << root << "/samba\n"
         << "  cache directory = " << root << "/samba\n"
         << "  private dir = " << root << "/samba\n"
         << "  pid directory = " << root << "/samba\n"
         << "  usershare path = " << usershareFolder.toStdString() << "\n"
         << "  usershare max shares = 10\n"
         << "  usershare allow guests = yes\n"
         << "  usershare owner only = no\n"
         << "[docs]\n  path = " << docs_.toStdString()
         << "\n  comment = Documents\n  max connections = 5\n"
         << "[open]\n  path = " << docs_.toStdString() << "\n"
         << "[admin$]\n  path = " << docs_.toStdString() << "\n"
         << "[laser]\n  path = " << root << "/spool\n  printable = yes\n";
  }

  // Resets the setup to its defaults and sets only the configuration path. It then builds the
  // share reader and the usershare commands before the page that is built from them. It runs again
  // after the configuration is rewritten, so that a new page reads the new file.
  void MakePage() {
    setup_ = {};
    setup_.config = Path("smb.conf").toStdString();
    shares_ = std::make_unique<SambaShares>(setup_);
    commands_ = std::make_unique<SambaUsershares>(setup_);
    page_ = std::make_unique<SharesPage>(*shares_, *commands_);
    page_->show();
  }

  // The usershares as net lists them: "name|path|comment|acl|guest".
  QStringList NetUsershares() {
    // Samba's own view, beside the page's reading of the folder ("--long": every user's).
    const ToolOutput output =
        RunTool("net", {"-s", setup_.config, "usershare", "info", "--long"}, 10000);
    // Parses net's "info" output with the application's own section parser. Each share becomes
    // "name|path|comment|F or R|y or n", where F means writable and y means guests are allowed.
    QStringList shares;
    for (const LocalShare& share : SharesFromUsershares(ParseShareSections(output.out))) {
      shares << QString::fromStdString(share.name + "|" + share.path + "|" + share.comment + "|" +
                                       (share.writable ? "F" : "R") + "|" +
                                       (share.guestsAllowed ? "y" : "n"));
    }
    return shares;
  }

  // The chooser answers the folder picker's title with `folder` and any other title with an empty
  // string. Passing an empty folder therefore acts as a cancelled picker. The return value is
  // whatever dialog "Add" left open, or null.
  ShareDialog* OpenFor(const QString& folder) {
    page_->SetFolderChooser([folder](QWidget*, const QString& title) {
      return title == Q("选择共享的文件夹:") ? folder : QString();
    });
    page_->AddButton()->click();
    return page_->Dialog();
  }

 private slots:
  // The whole suite is skipped unless both tools that read and change the configuration can be
  // found on PATH.
  void initTestCase() {
    if (QStandardPaths::findExecutable("testparm").isEmpty() ||
        QStandardPaths::findExecutable("net").isEmpty()) {
      QSKIP("Samba's testparm and net are not installed");
    }
  }

  // Each test gets a fresh scratch folder and configuration, so usershares made by one test never
  // reach the next. "my pics" holds a blank so that names with spaces are exercised. "samba" and
  // "spool" must exist because the configuration points there.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    docs_ = Path("docs");
    pics_ = Path("my pics");
    usershares_ = Path("usershares");
    for (const QString& folder : {docs_, pics_, usershares_, Path("samba"), Path("spool")}) {
      QVERIFY(QDir().mkpath(folder));
    }
    WriteConfig(usershares_);
    MakePage();
  }

  // The page is destroyed here, before the next init replaces the scratch folder it reads.
  void cleanup() { page_.reset(); }

  // By default only "docs" and "open" are listed. "open" has no limit or comment, so those two
  // cells differ from the row for "docs". With system shares on, four rows show, and the two
  // system shares come after them at rows 2 and 3.
  void listsTheSharesAndFiltersSystemOnes() {
    page_->RebuildShares();
    QCOMPARE(Rows(page_->List()),
             (QStringList{docs_ + "|docs|0|5|Documents", docs_ + Q("|open|0|最多|")}));
    QCOMPARE(page_->List()->topLevelItem(0)->data(0, kImageIndexRole).toInt(), 5);
    page_->ShowSystemShares()->setChecked(true);
    page_->RebuildShares();
    QCOMPARE(page_->List()->topLevelItemCount(), 4);
    QCOMPARE(page_->List()->topLevelItem(2)->text(1), QString("admin$"));
    QCOMPARE(page_->List()->topLevelItem(3)->text(1), QString("laser"));
  }

  // Row 1 survives a rebuild, so the page restores it. Row 3 no longer exists once only two rows
  // remain, so the page selects nothing.
  void keepsTheSelectedIndexWhileItExists() {
    page_->ShowSystemShares()->setChecked(true);
    page_->RebuildShares();
    page_->List()->setCurrentItem(page_->List()->topLevelItem(1));
    page_->RebuildShares();
    QCOMPARE(SelectedRow(page_->List()), 1);
    page_->List()->setCurrentItem(page_->List()->topLevelItem(3));
    page_->ShowSystemShares()->setChecked(false);  // two rows are left
    page_->RebuildShares();
    QCOMPARE(SelectedRow(page_->List()), -1);
  }

  // None of these paths may leave a dialog: Modify with no selection, a missing path, a relative
  // path, or a cancelled picker.
  void modifyWithoutASelectionDoesNothing() {
    page_->RebuildShares();
    page_->List()->clearSelection();
    page_->List()->setCurrentItem(nullptr);
    page_->ModifyButton()->click();
    QVERIFY(page_->Dialog() == nullptr);
    // A folder that is no existing directory opens nothing either.
    QVERIFY(!page_->OpenSharingDialog(Path("missing")));
    QVERIFY(!page_->OpenSharingDialog("relative"));
    QVERIFY(page_->Dialog() == nullptr);
    QVERIFY(OpenFor(QString()) == nullptr);  // the picker, cancelled
  }

  void addsChangesAndRemovesAUsershare() {
    ShareDialog* dialog = OpenFor(pics_);
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->Editable());
    QCOMPARE(dialog->ShareName()->text(), QString("my pics"));
    QVERIFY(dialog->Shared()->isChecked());

    // A name Samba refuses: its own words in the dialog, which stays open, and no share.
    dialog->ShareName()->setText("bad;name");
    dialog->OkButton()->click();
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->Message()->text().contains("invalid characters"));
    QVERIFY(NetUsershares().isEmpty());

    // Blanks, quotes and "$(...)" reach net as they were typed.
    dialog->ShareName()->setText("my pics");
    dialog->Comment()->setText(Q("a \"comment\"; $(touch x) 注释"));
    dialog->Guests()->setChecked(true);
    dialog->OkButton()->click();
    QTRY_VERIFY(page_->Dialog() == nullptr);
    QCOMPARE(NetUsershares(),
             QStringList{"my pics|" + pics_ + Q("|a \"comment\"; $(touch x) 注释|R|y")});
    // The "$(touch x)" in the comment must not have run through a shell, so no "x" may appear in
    // the working directory.
    QVERIFY(!QFile::exists(QDir::current().filePath("x")));
    QVERIFY(
        Rows(page_->List()).contains(pics_ + Q("|my pics|0|最多|a \"comment\"; $(touch x) 注释")));

    // "修改" on its row: the dialog shows the share; a new name replaces the old.
    const QList<QTreeWidgetItem*> rows = page_->List()->findItems("my pics", Qt::MatchExactly, 1);
    QCOMPARE(rows.size(), 1);
    page_->List()->setCurrentItem(rows.front());
    page_->ModifyButton()->click();
    dialog = page_->Dialog();
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->ShareName()->text(), QString("my pics"));
    QVERIFY(dialog->Guests()->isChecked());
    QVERIFY(!dialog->Writable()->isChecked());
    // Renaming while ticking Writable must leave only the new name in net's list, now marked F,
    // with the comment and guest setting kept.
    dialog->ShareName()->setText("pictures");
    dialog->Writable()->setChecked(true);
    dialog->OkButton()->click();
    QTRY_VERIFY(page_->Dialog() == nullptr);
    QCOMPARE(NetUsershares(),
             QStringList{"pictures|" + pics_ + Q("|a \"comment\"; $(touch x) 注释|F|y")});

    // "不共享此文件夹" ends the share.
    dialog = OpenFor(pics_);
    QVERIFY(dialog != nullptr);
    // Choosing "not shared" on the same folder removes the share both from net's view and from the
    // page's list.
    dialog->NotShared()->setChecked(true);
    dialog->OkButton()->click();
    QTRY_VERIFY(page_->Dialog() == nullptr);
    QVERIFY(NetUsershares().isEmpty());
    QVERIFY(page_->List()->findItems("pictures", Qt::MatchExactly, 1).isEmpty());
  }

  void withoutUsersharesTheDialogSaysSoAndChangesNothing() {
    // Points the usershare folder at a folder that does not exist. The dialog is read-only, its OK
    // button is disabled, and its message names the missing folder. Calling Confirm directly still
    // keeps the dialog open and writes nothing.
    WriteConfig(Path("no such folder"));
    MakePage();
    ShareDialog* dialog = OpenFor(pics_);
    QVERIFY(dialog != nullptr);
    QVERIFY(!dialog->Editable());
    QVERIFY(!dialog->OkButton()->isEnabled());
    QVERIFY(dialog->Message()->text().contains(Path("no such folder")));
    dialog->Confirm();
    QVERIFY(dialog->isVisible());
    QVERIFY(QDir(usershares_).isEmpty());
  }

  // "docs" is defined in smb.conf itself. The dialog shows its name but refuses to edit it, and
  // its message points to the configuration file.
  void aShareOfTheConfigurationIsNotEditedHere() {
    ShareDialog* dialog = OpenFor(docs_);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->ShareName()->text(), QString("docs"));
    QVERIFY(!dialog->Editable());
    QVERIFY(dialog->Message()->text().contains("smb.conf"));
  }
};

}  // namespace kest

QTEST_MAIN(kest::SharesPageTest)
#include "shares_page_qtest.moc"
