// The log viewer on a scratch program folder: the tree's groups, what a node shows, deleting
// and saving a copy, and a big file that fills in without holding the window.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>

#include "app/ui/pages/log_files.h"
#include "app/ui/pages/log_page.h"

namespace kest {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// The groups' children, "group: child child ...", top to bottom.
QStringList TreeRows(QTreeWidget* tree) {
  QStringList rows;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* group = tree->topLevelItem(i);
    QStringList children;
    for (int c = 0; c < group->childCount(); ++c) children << group->child(c)->text(0);
    rows << group->text(0) + ": " + children.join(' ');
  }
  return rows;
}

QTreeWidgetItem* Node(QTreeWidget* tree, int group, const QString& text) {
  QTreeWidgetItem* parent = tree->topLevelItem(group - 1);
  for (int c = 0; c < parent->childCount(); ++c) {
    if (parent->child(c)->text(0) == text) return parent->child(c);
  }
  return nullptr;
}

// Answers the next message box with `button` and keeps its text.
class BoxAnswer : public QObject {
 public:
  explicit BoxAnswer(QMessageBox::StandardButton button) : button_(button) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      question = box->windowTitle() + ": " + box->text();
      box->button(button_)->click();
    });
    timer_.start(10);
  }
  QString question;

 private:
  QMessageBox::StandardButton button_;
  QTimer timer_;
};

}  // namespace

class LogPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString folder_;

  std::unique_ptr<LogPage> MakePage() {
    auto page = std::make_unique<LogPage>(folder_.toStdString());
    page->resize(600, 400);
    page->show();
    return page;
  }
  void WaitShown(LogPage& page) { QTRY_VERIFY_WITH_TIMEOUT(!page.Loading(), 20000); }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    folder_ = dir_->path() + "/";
  }

  void listsEachKindAndOpensItsOwnFile() {
    Write(folder_ + "report/2005-03-07.txt", "filter line\r\n");
    Write(folder_ + "report/2005-03-08.txt", "filter 8\r\n");
    Write(folder_ + "reporta/2005-03-07.txt", Q("许可 question line\r\n").toUtf8());
    Write(folder_ + "runlog/2005-03.txt", "start line\r\n");
    // Not listed: other lengths, another ending, folders.
    Write(folder_ + "report/2005-03-07.txt.bak", "copy");
    Write(folder_ + "report/2005-03-07.log", "other");
    Write(folder_ + "runlog/2005-03-07.txt", "a day in the run log");
    QDir().mkpath(folder_ + "report/2005-03-09.txt");

    auto page = MakePage();
    page->Refresh();
    QCOMPARE(TreeRows(page->Tree()),
             (QStringList{Q("红色警报: 2005-03-08 2005-03-07"), Q("蓝色警报: 2005-03-07"),
                          Q("使用记录: 2005-03")}));
    // The node inserted last is selected and shown: the newest report.
    QCOMPARE(page->Tree()->currentItem()->text(0), QString("2005-03-08"));
    QCOMPARE(page->Tree()->currentItem()->parent()->text(0), Q("红色警报"));
    WaitShown(*page);
    QCOMPARE(page->View()->toPlainText(), QString("filter 8\n"));
    page->Tree()->setCurrentItem(Node(page->Tree(), kFilterReports, "2005-03-07"));
    WaitShown(*page);
    QCOMPARE(page->View()->toPlainText(), QString("filter line\n"));

    page->Tree()->setCurrentItem(Node(page->Tree(), kAnsweredReports, "2005-03-07"));
    WaitShown(*page);
    QCOMPARE(page->View()->toPlainText(), Q("许可 question line\n"));
    page->Tree()->setCurrentItem(Node(page->Tree(), kRunLogs, "2005-03"));
    WaitShown(*page);
    QCOMPARE(page->View()->toPlainText(), QString("start line\n"));
    QVERIFY(page->View()->isReadOnly());

    // A group shows nothing new.
    page->Tree()->setCurrentItem(page->Tree()->topLevelItem(0));
    QCOMPARE(page->View()->toPlainText(), QString("start line\n"));
  }

  void aSecondVisitAddsOnlyNewFiles() {
    Write(folder_ + "report/2005-03-07.txt", "a\r\n");
    auto page = MakePage();
    page->Refresh();
    WaitShown(*page);
    QTreeWidgetItem* selected = page->Tree()->currentItem();
    page->Refresh();
    QCOMPARE(TreeRows(page->Tree()),
             (QStringList{Q("红色警报: 2005-03-07"), Q("蓝色警报: "), Q("使用记录: ")}));
    QCOMPARE(page->Tree()->currentItem(), selected);

    // Nodes stay when their file goes by other means; a new file joins on top.
    QFile::remove(folder_ + "report/2005-03-07.txt");
    Write(folder_ + "report/2005-03-08.txt", "b\r\n");
    page->Refresh();
    QCOMPARE(TreeRows(page->Tree()).front(), Q("红色警报: 2005-03-08 2005-03-07"));
    WaitShown(*page);
    QCOMPARE(page->View()->toPlainText(), QString("b\n"));
    // Selecting the node whose file is gone keeps what the view shows.
    page->Tree()->setCurrentItem(Node(page->Tree(), kFilterReports, "2005-03-07"));
    QVERIFY(!page->Loading());
    QCOMPARE(page->View()->toPlainText(), QString("b\n"));
  }

  void anUnreadableFileSaysSo() {
    Write(folder_ + "report/2005-03-07.txt", "a\r\n");
    Write(folder_ + "runlog/2005-03.txt", "secret\r\n");
    auto page = MakePage();
    page->Refresh();
    WaitShown(*page);
    // Something that exists but cannot be read (any file can be read by root): a folder.
    QVERIFY(QFile::remove(folder_ + "runlog/2005-03.txt"));
    QVERIFY(QDir().mkpath(folder_ + "runlog/2005-03.txt"));
    page->Tree()->setCurrentItem(Node(page->Tree(), kRunLogs, "2005-03"));
    WaitShown(*page);
    QCOMPARE(page->View()->toPlainText(), Q("不能打开报告文件"));
  }

  void deleteAsksAndRemovesFileAndNode() {
    Write(folder_ + "report/2005-03-07.txt", "a\r\n");
    auto page = MakePage();
    page->Refresh();
    WaitShown(*page);
    {
      BoxAnswer no(QMessageBox::No);
      page->DeleteSelected();
      QCOMPARE(no.question, Q("确认: 你真的要删除选中的记录文件 ?"));
    }
    QVERIFY(QFile::exists(folder_ + "report/2005-03-07.txt"));
    QCOMPARE(page->Tree()->topLevelItem(0)->childCount(), 1);
    {
      BoxAnswer yes(QMessageBox::Yes);
      page->findChild<QAction*>("DeleteLogItem")->trigger();
      QVERIFY(!yes.question.isEmpty());
    }
    QVERIFY(!QFile::exists(folder_ + "report/2005-03-07.txt"));
    QCOMPARE(page->Tree()->topLevelItem(0)->childCount(), 0);
    // With a group selected the commands do nothing and ask nothing.
    page->Tree()->setCurrentItem(page->Tree()->topLevelItem(1));
    BoxAnswer none(QMessageBox::Yes);
    page->DeleteSelected();
    QTest::qWait(50);
    QVERIFY(none.question.isEmpty());
  }

  void saveAsCopiesAndKeepsTheProgramFolderCurrent() {
    Write(folder_ + "reporta/2005-03-07.txt", "answered\r\n");
    QTemporaryDir elsewhere;
    auto page = MakePage();
    page->Refresh();
    WaitShown(*page);
    QString title;
    page->SetSaveNameChooser([&](QWidget*, const QString& caption) {
      title = caption;
      QDir::setCurrent(elsewhere.path());  // as a file dialog may leave it
      return elsewhere.path() + "/copy.txt";
    });
    page->findChild<QAction*>("SaveLogItem")->trigger();
    QCOMPARE(title, Q("另存文件"));
    QFile copy(elsewhere.path() + "/copy.txt");
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("answered\r\n"));
    QCOMPARE(QDir::currentPath() + "/", QDir(folder_).canonicalPath() + "/");

    // Cancelled: nothing is written, the folder is made current all the same.
    page->SetSaveNameChooser([&](QWidget*, const QString&) {
      QDir::setCurrent(elsewhere.path());
      return QString();
    });
    page->SaveSelectedAs();
    QCOMPARE(QDir::currentPath() + "/", QDir(folder_).canonicalPath() + "/");
  }

  void aBigFileFillsInWithoutHoldingTheWindow() {
    // 50 MB of report lines.
    const QByteArray line =
        "2005-03-07 14:05:09 TCP 192.168.0.1:1025 -> 10.0.0.1:80 blocked by rule 7\r\n";
    {
      QDir().mkpath(folder_ + "report");
      std::ofstream out((folder_ + "report/2005-03-07.txt").toStdString(), std::ios::binary);
      for (qint64 written = 0; written < 50LL * 1024 * 1024; written += line.size())
        out.write(line.constData(), line.size());
    }
    auto page = MakePage();
    // The longest gap between two ticks of a 10 ms timer while the file is shown.
    QElapsedTimer clock;
    qint64 longest = 0;
    QTimer ticker;
    clock.start();
    connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, clock.restart()); });
    ticker.start(10);
    page->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!page->Loading(), 120000);
    ticker.stop();
    qInfo("longest stand-still %lld ms", longest);
    QVERIFY2(longest < 1500, qPrintable(QString("the window stood still for %1 ms").arg(longest)));
    QCOMPARE(page->View()->document()->blockCount(),
             static_cast<int>(50LL * 1024 * 1024 / line.size() + 2));
  }
};

}  // namespace kest

QTEST_MAIN(kest::LogPageTest)
#include "log_page_qtest.moc"
