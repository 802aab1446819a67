// The help command: its repeat window, the help window, the help file and its message.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <memory>

#include "app/ui/help/help_command.h"

namespace kest {

using namespace std::chrono_literals;
using Outcome = HelpCommand::Outcome;

// HelpCommand gets hooks that record instead of acting: time comes from now_, opened URLs go to
// opened_, messages to messages_, and openSucceeds_ decides what an open returns; init resets all
// of these before each test.
class HelpCommandTest : public QObject {
  Q_OBJECT

 private:
  // A new temporary folder per test, so a help file made by one test is never seen by another.
  std::unique_ptr<QTemporaryDir> folder_;
  std::chrono::steady_clock::time_point now_;
  std::vector<QUrl> opened_;
  QStringList messages_;
  bool openSucceeds_ = true;

  // The folder with a trailing '/', the form HelpCommand is built with here.
  std::string Folder() const { return folder_->path().toStdString() + "/"; }
  void AddHelpFile() {
    // The open test expects the URL of kest.chm in this folder, so kHelpFileName is that name.
    QFile file(folder_->filePath(kHelpFileName));
    // QVERIFY returns from this helper on failure, and the test goes on without a help file.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("help");
  }

  // Every hook but the window search, which is the real one.
  HelpCommand Make() {
    HelpCommand::Hooks hooks;
    hooks.now = [this] { return now_; };
    hooks.openUrl = [this](const QUrl& url) {
      opened_.push_back(url);
      return openSucceeds_;
    };
    hooks.showMessage = [this](const QString& text) { messages_ << text; };
    return HelpCommand(Folder(), std::move(hooks));
  }

 private slots:
  void init() {
    folder_ = std::make_unique<QTemporaryDir>();
    // Every test starts from the same fixed time, so steps such as +100ms land exactly.
    now_ = std::chrono::steady_clock::time_point{} + 1000h;
    opened_.clear();
    messages_.clear();
    openSucceeds_ = true;
  }

  void opensTheHelpFileThroughTheDesktop() {
    AddHelpFile();
    HelpCommand help = Make();
    QCOMPARE(help.Run(), Outcome::kOpenedFile);
    QCOMPARE(opened_.size(), std::size_t{1});
    QCOMPARE(opened_[0], QUrl::fromLocalFile(folder_->filePath("kest.chm")));
    QVERIFY(messages_.isEmpty());
  }

  void aMissingHelpFileIsSaid() {
    HelpCommand help = Make();
    QCOMPARE(help.Run(), Outcome::kFileMissing);
    QVERIFY(opened_.empty());
    QCOMPARE(messages_, QStringList{QString::fromUtf8("帮助文件不存在！")});
  }

  // A folder bearing the help file's name counts as missing, and no open is tried.
  void aFolderNamedLikeTheHelpFileIsNoHelpFile() {
    QVERIFY(QDir(folder_->path()).mkdir(kHelpFileName));
    HelpCommand help = Make();
    QCOMPARE(help.Run(), Outcome::kFileMissing);
    QVERIFY(opened_.empty());
  }

  // A failed open still reports kFileMissing with one message, after exactly one attempt.
  void aFailedOpenIsSaidToo() {
    AddHelpFile();
    openSucceeds_ = false;
    HelpCommand help = Make();
    QCOMPARE(help.Run(), Outcome::kFileMissing);
    QCOMPARE(opened_.size(), std::size_t{1});
    QCOMPARE(messages_.size(), 1);
  }

  // 100,000 us plus 245,600 us is 345,600 us after the accepted run, still ignored; one
  // microsecond more is accepted, so the window includes its end at 0.3456 s.
  void aRepeatWithinTheWindowIsIgnored() {
    HelpCommand help = Make();
    QCOMPARE(help.Run(), Outcome::kFileMissing);
    now_ += 100ms;
    QCOMPARE(help.Run(), Outcome::kIgnored);
    now_ += 245600us;  // exactly 0.3456 s after the first: still a repeat
    QCOMPARE(help.Run(), Outcome::kIgnored);
    now_ += 1us;
    QCOMPARE(help.Run(), Outcome::kFileMissing);
    QCOMPARE(messages_.size(), 2);  // ignored commands say nothing
  }

  // The window counts from the last accepted run: at 350 ms it is over, though only 50 ms have
  // passed since the ignored one.
  void anIgnoredCommandDoesNotMoveTheWindow() {
    HelpCommand help = Make();
    QCOMPARE(help.Run(), Outcome::kFileMissing);
    now_ += 300ms;
    QCOMPARE(help.Run(), Outcome::kIgnored);
    now_ += 50ms;  // 0.35 s after the accepted one, 0.05 s after the ignored one
    QCOMPARE(help.Run(), Outcome::kFileMissing);
  }

  void theTimeIsTakenWhenTheCommandIsDone() {
    // The open takes 0.2 s: the window counts from its end, not its start.
    AddHelpFile();
    HelpCommand::Hooks hooks;
    hooks.now = [this] { return now_; };
    // The hook moves the clock on itself, standing for an open that takes time.
    hooks.openUrl = [this](const QUrl&) {
      now_ += 200ms;
      return true;
    };
    hooks.showMessage = [this](const QString& text) { messages_ << text; };
    HelpCommand help(Folder(), std::move(hooks));
    QCOMPARE(help.Run(), Outcome::kOpenedFile);
    // 500 ms after the start but only 300 ms after the open ended, inside the 0.3456 s window, so
    // ignored.
    now_ += 300ms;
    QCOMPARE(help.Run(), Outcome::kIgnored);
  }

  // A shown window titled kHelpWindowTitle is brought up and nothing is opened.
  void anOpenHelpWindowIsBroughtUp() {
    AddHelpFile();
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(kHelpWindowTitle));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    HelpCommand help = Make();
    QCOMPARE(help.Run(), Outcome::kRaisedWindow);
    QVERIFY(opened_.empty());

    window.hide();  // a hidden one is not there to bring up
    // One second puts the next run past the repeat window, so only the hidden window decides its
    // outcome.
    now_ += 1s;
    QCOMPARE(help.Run(), Outcome::kOpenedFile);
  }

  // No help file is made here, so kRaisedWindow shows the window is looked for before the file is
  // checked; bringing it up also un-minimises it.
  void aMinimisedHelpWindowIsRestored() {
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(kHelpWindowTitle));
    window.showMinimized();
    HelpCommand help = Make();
    QCOMPARE(help.Run(), Outcome::kRaisedWindow);
    QVERIFY(!window.isMinimized());
  }
};

}  // namespace kest

// QTEST_MAIN supplies main and, with widgets in use, a QApplication, which the QWidget windows
// here need.
QTEST_MAIN(kest::HelpCommandTest)
#include "help_command_qtest.moc"
