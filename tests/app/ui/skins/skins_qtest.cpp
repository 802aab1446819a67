// Applying a skin changes the application's style sheet, and a refused one changes nothing.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/ui/skins/skins.h"

namespace kest {

class ApplySkinTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder_;
  std::string Program() const { return folder_.path().toStdString() + "/"; }

 private slots:
  void initTestCase() {
    QVERIFY(QDir(folder_.path()).mkdir("skins"));
    QFile skin(folder_.filePath("skins/Green.skn"));
    QVERIFY(skin.open(QIODevice::WriteOnly));
    skin.write("QWidget { background-color: #eef6ef; }");
  }

  void appliesAndClears() {
    qApp->setStyleSheet({});
    QVERIFY(ApplySkin(Program(), "Green.skn"));
    QCOMPARE(qApp->styleSheet(), QString("QWidget { background-color: #eef6ef; }"));
    QVERIFY(ApplySkin(Program(), kNoSkin));
    QCOMPARE(qApp->styleSheet(), QString());
  }

  // KEST_HOME may name a fresh folder without skins: those beside the program file serve.
  void skinsBesideTheProgramFileAreFound() {
    QTemporaryDir home;
    const std::vector<std::string> folders =
        SkinSearchFolders(home.path().toStdString() + "/", Program() + "kest");
    QCOMPARE(folders.size(), std::size_t{2});
    QCOMPARE(SkinNames(folders), QStringList{"Green.skn"});
    qApp->setStyleSheet({});
    QVERIFY(ApplySkin(folders, "Green.skn"));
    QCOMPARE(qApp->styleSheet(), QString("QWidget { background-color: #eef6ef; }"));
    QVERIFY(ApplySkin(folders, kNoSkin));
    QCOMPARE(qApp->styleSheet(), QString());
    QVERIFY(!ApplySkin(folders, "Missing.skn"));
    // Run from its own folder, the program looks there once.
    QCOMPARE(SkinSearchFolders(Program(), Program() + "kest").size(), std::size_t{1});
  }

  void aRefusedSkinLeavesTheCurrentOne() {
    QVERIFY(ApplySkin(Program(), "Green.skn"));
    const QString before = qApp->styleSheet();
    QVERIFY(!ApplySkin(Program(), "Missing.skn"));
    QVERIFY(!ApplySkin(Program(), "../skins/Green.skn"));
    QCOMPARE(qApp->styleSheet(), before);
  }
};

}  // namespace kest

QTEST_MAIN(kest::ApplySkinTest)
#include "skins_qtest.moc"
