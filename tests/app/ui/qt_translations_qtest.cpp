// Qt's own standard buttons in the language in use: Chinese for the built-in language, the
// language file's other languages by their names.
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/ui/qt_translations.h"

namespace kest {

class QtTranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void localeFollowsTheLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("locale");
    QTest::newRow("built-in") << 0 << "zh_CN";
    QTest::newRow("English by name") << 1 << "en_US";
    QTest::newRow("German in its own words") << 2 << "de_DE";
    QTest::newRow("a locale code") << 3 << "ja_JP";
    QTest::newRow("a name Qt does not know") << 4 << "";
    QTest::newRow("no such language") << 9 << "";
    QTest::newRow("negative") << -1 << "";
  }
  void localeFollowsTheLanguage() {
    QFETCH(int, language);
    QFETCH(QString, locale);
    const QStringList names{"中文", "English", "Deutsch", "ja_JP", "Klingonish"};
    QCOMPARE(QtTranslationLocale(language, names), locale);
  }

  void standardButtonsSpeakTheLanguageInUse() {
    QVERIFY(InstallQtTranslations(QStringLiteral("zh_CN")));
    QDialogButtonBox chinese(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(chinese.button(QDialogButtonBox::Ok)->text().remove('&'), QStringLiteral("确定"));
    QCOMPARE(chinese.button(QDialogButtonBox::Cancel)->text().remove('&'), QStringLiteral("取消"));

    // Back to Qt's own English when the language has none.
    QVERIFY(!InstallQtTranslations(QString()));
    QDialogButtonBox english(QDialogButtonBox::Yes | QDialogButtonBox::No);
    QCOMPARE(english.button(QDialogButtonBox::Yes)->text().remove('&'), QStringLiteral("Yes"));
  }
};

}  // namespace kest

QTEST_MAIN(kest::QtTranslationsTest)
#include "qt_translations_qtest.moc"
