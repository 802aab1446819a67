// The prompt's parts on their own: the verdict word, the recent-events list and the dialog.
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <string>

#include "app/ui/prompts/notify_dialog.h"
#include "app/ui/prompts/recent_events.h"
#include "app/ui/prompts/verdict_word.h"
#include "tests/app/ui/prompts/prompt_fixtures.h"

namespace kest::testing {

// Each slot builds its own parts with no daemon and no socket, so a failure here points at one
// part and not at the path between them.
class PromptPartsTest : public QObject {
  Q_OBJECT

 private slots:
  // Answer 0 inserts the allow word, 1 the deny word and 2 the ask word, each followed by a space,
  // at character 20. Text shorter than 20 characters gets the word at its end, and any other
  // answer leaves the text unchanged.
  void verdictWord_data();
  void verdictWord();
  void recentEventsTrim_data();
  void recentEventsTrim();
  void dialogLayout();
  void dialogCountsDownAgainEachOpening();
};

void PromptPartsTest::verdictWord_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<uint>("answer");
  QTest::addColumn<QString>("expected");
  // The date, a space and the time take 19 characters, and the space after them is the 20th, so
  // the word lands right before the program path.
  const QString line = QStringLiteral("2005-03-07 12:34:56 /usr/bin/curl 连接");
  QTest::newRow("allow after date and time")
      << line << 0u << QStringLiteral("2005-03-07 12:34:56 许可 /usr/bin/curl 连接");
  QTest::newRow("deny") << line << 1u
                        << QStringLiteral("2005-03-07 12:34:56 拦截 /usr/bin/curl 连接");
  QTest::newRow("ask") << line << 2u
                       << QStringLiteral("2005-03-07 12:34:56 询问 /usr/bin/curl 连接");
  QTest::newRow("any other answer inserts nothing") << line << 3u << line;
  // "2005-03-07" has only 10 characters, so the place lies past the end and the word with its
  // space is appended instead.
  QTest::newRow("short text gets it at its end")
      << QStringLiteral("2005-03-07") << 0u << QStringLiteral("2005-03-07许可 ");
  // The place equals the length here, so inserting there and appending give the same text.
  QTest::newRow("exactly 20 characters: at the end") << QStringLiteral("2005-03-07 12:34:56 ") << 1u
                                                     << QStringLiteral("2005-03-07 12:34:56 拦截 ");
  // Counted in characters, not bytes: a byte count would cut into the Chinese text.
  QTest::newRow("wide characters before the place")
      << QStringLiteral("一二三四五六七八九十一二三四五六七八九十尾") << 0u
      << QStringLiteral("一二三四五六七八九十一二三四五六七八九十许可 尾");
  // A null QString becomes an empty std::string, and the result is the word and its space alone.
  QTest::newRow("empty text") << QString() << 0u << QStringLiteral("许可 ");
}

void PromptPartsTest::verdictWord() {
  QFETCH(QString, text);
  QFETCH(uint, answer);
  QFETCH(QString, expected);
  // toStdString gives UTF-8, so InsertVerdictWord sees multibyte text and must count the 20 places
  // in characters, as the wide-character row checks.
  QCOMPARE(QString::fromStdString(InsertVerdictWord(text.toStdString(), answer)), expected);
}

// before is the number of lines already in the list, after is the count once one line is added,
// and first is the top line expected afterwards.
void PromptPartsTest::recentEventsTrim_data() {
  QTest::addColumn<int>("before");
  QTest::addColumn<int>("after");
  QTest::addColumn<QString>("first");
  QTest::newRow("501 lines drop to 100, then the new one")
      << 501 << 101 << QStringLiteral("line 401");
  QTest::newRow("500 lines are kept") << 500 << 501 << QStringLiteral("line 0");
  QTest::newRow("empty list") << 0 << 1 << QStringLiteral("new");
}

void PromptPartsTest::recentEventsTrim() {
  QFETCH(int, before);
  QFETCH(int, after);
  QFETCH(QString, first);
  RecentEvents list;
  list.resize(300, 200);
  list.show();
  for (int i = 0; i < before; ++i) list.addItem(QStringLiteral("line %1").arg(i));
  if (before > 0) list.setCurrentRow(0);  // a selection the new line must clear
  list.AddRecentEvent("new");
  QCOMPARE(list.count(), after);
  QCOMPARE(list.item(0)->text(), first);
  // The new line is always the last row, whatever trimming did.
  QCOMPARE(list.item(after - 1)->text(), QStringLiteral("new"));
  QVERIFY(list.selectedItems().isEmpty());
  QVERIFY(list.currentRow() < 0);
  // The list must carry an object name of its own.
  QVERIFY(!list.objectName().isEmpty());
}

// The path and destination carry tag-like text, so the checks below show that both labels display
// it literally. The path names no real file, so no icon can load.
void PromptPartsTest::dialogLayout() {
  FakeSoundPlayer player;
  const QString path = QStringLiteral("/nonexistent/folder/<b>program</b>");
  const QString destination = QStringLiteral("TCP 连接 10.0.0.1:<i>80</i>");
  // The dialog takes the player and the sound path, but plays nothing until it is shown.
  NotifyDialog dialog(path, destination, player, "/folder/ding.wav");
  QCOMPARE(dialog.objectName(), QStringLiteral("NotifyF"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("应用程序访问网络"));
  QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  QVERIFY(dialog.isModal());
  auto* question = dialog.findChild<QLabel*>(QStringLiteral("QuestionLabel"));
  QVERIFY(question && question->font().bold());
  QCOMPARE(question->text(), QStringLiteral("是否允许该程序访问网络?"));
  auto* pathLabel = dialog.findChild<QLabel*>(QStringLiteral("PathLabel"));
  QVERIFY(pathLabel && pathLabel->wordWrap());
  QCOMPARE(pathLabel->text(), path);
  QCOMPARE(pathLabel->textFormat(), Qt::PlainText);  // a file name is never markup
  auto* where = dialog.findChild<QLabel*>(QStringLiteral("DestinationLabel"));
  QVERIFY(where && where->isVisibleTo(&dialog));
  QCOMPARE(where->text(), destination);
  QCOMPARE(where->textFormat(), Qt::PlainText);
  // Right under the path.
  auto* texts = qobject_cast<QBoxLayout*>(pathLabel->parentWidget()->layout()->itemAt(1)->layout());
  QVERIFY(texts);
  QCOMPARE(texts->indexOf(where), texts->indexOf(pathLabel) + 1);
  auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("RememberBox"));
  QVERIFY(box && !box->isChecked());
  QCOMPARE(box->text(), QStringLiteral("加入规则，以后按此操作"));
  auto* allow = dialog.findChild<QPushButton*>(QStringLiteral("AllowBtn"));
  auto* deny = dialog.findChild<QPushButton*>(QStringLiteral("DenyBtn"));
  QVERIFY(allow && deny);
  QCOMPARE(allow->text(), QStringLiteral("允许"));
  QCOMPARE(deny->text(), QStringLiteral("禁止"));
  // Being the default button lets Return accept the dialog, which the end of this slot checks.
  QVERIFY(allow->isDefault());
  auto* icon = dialog.findChild<QLabel*>(QStringLiteral("ProgramIcon"));
  QVERIFY(icon && icon->pixmap().isNull());  // no such file: no icon
  QVERIFY(ProgramIcon(path).isNull());
  QVERIFY(player.played.empty());  // nothing before it opens

  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // Showing the dialog plays the given sound once.
  QCOMPARE(player.played, std::vector<std::string>{"/folder/ding.wav"});
  QTest::keyClick(&dialog, Qt::Key_Return);  // the default button
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// The dialog counts down from 30. Showing it again restarts the count and plays the sound again,
// and when the count runs out the dialog closes as a denial with the remember box ticked.
void PromptPartsTest::dialogCountsDownAgainEachOpening() {
  FakeSoundPlayer player;
  NotifyDialog dialog(QStringLiteral("/bin/true"), QString(), player, "ding.wav");
  QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("DestinationLabel"))->isVisibleTo(&dialog));
  // Ticks every 5 milliseconds instead of the normal interval, so 30 ticks take about 150 ms.
  dialog.SetTickInterval(5);
  dialog.show();
  QTRY_VERIFY(dialog.CountdownSeconds() < 28);  // the timer ticks on its own
  dialog.hide();
  dialog.show();
  // The count is back to 30 at once on the second show, before any tick.
  QCOMPARE(dialog.CountdownSeconds(), 30);
  QCOMPARE(player.played.size(), std::size_t{2});
  QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 5000);  // 30 short ticks later it denied
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  // Running out ticks the remember box by itself, so the denial is remembered.
  QVERIFY(dialog.RememberTicked());
}

}  // namespace kest::testing

// QTEST_MAIN creates the application object that the widgets need.
QTEST_MAIN(kest::testing::PromptPartsTest)
#include "prompt_parts_qtest.moc"
