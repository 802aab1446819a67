// The program file chooser as the user answers it: a chosen link comes back as the file it
// leads to, with a message naming both; a cancelled choice gives nothing.
#include "app/ui/editor/program_chooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

namespace kest {
namespace {

// Answers the chooser's modal windows as they come up: the file dialog with `file` (or
// Cancel when empty), and records and closes any message box.
class ModalAnswers : public QObject {
 public:
  explicit ModalAnswers(QString file) : file_(std::move(file)) {
    connect(&timer_, &QTimer::timeout, this, &ModalAnswers::Answer);
    timer_.start(20);
  }
  QStringList messages;

 private:
  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      if (file_.isEmpty()) {
        files->reject();
      } else {
        files->selectFile(file_);
        QMetaObject::invokeMethod(files, "accept");
      }
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      messages << box->text();
      box->accept();
    }
  }

  QString file_;
  QTimer timer_;
};

}  // namespace

class ProgramChooserTest : public QObject {
  Q_OBJECT

 private slots:
  void linkGivesItsTargetAndTellsTheUser() {
    QTemporaryDir folder;
    const std::filesystem::path program = folder.filePath("tool").toStdString();
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(program, folder.filePath("alias").toStdString());

    ModalAnswers answers(folder.filePath("alias"));
    const std::optional<std::string> chosen = ChooseProgramFileFrom(nullptr, folder.path());
    const std::string real = std::filesystem::canonical(program).string();
    QCOMPARE(chosen, std::optional<std::string>(real));
    QCOMPARE(answers.messages.size(), 1);
    QVERIFY(answers.messages[0].contains(folder.filePath("alias")));
    QVERIFY(answers.messages[0].contains(QString::fromStdString(real)));
  }

  void realPathNeedsNoMessage() {
    QTemporaryDir folder;
    const std::string program =
        std::filesystem::canonical(folder.path().toStdString()).string() + "/tool";
    std::ofstream(program) << "#!/bin/sh\n";
    ModalAnswers answers(QString::fromStdString(program));
    QCOMPARE(ChooseProgramFileFrom(nullptr, folder.path()), std::optional<std::string>(program));
    QVERIFY(answers.messages.isEmpty());
  }

  void cancelGivesNothing() {
    QTemporaryDir folder;
    ModalAnswers answers{QString()};
    QCOMPARE(ChooseProgramFileFrom(nullptr, folder.path()), std::nullopt);
    QVERIFY(answers.messages.isEmpty());
  }
};

}  // namespace kest

QTEST_MAIN(kest::ProgramChooserTest)
#include "program_chooser_qtest.moc"
