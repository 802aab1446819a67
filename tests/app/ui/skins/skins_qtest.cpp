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
