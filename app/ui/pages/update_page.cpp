/*
 * Runs the online update on a QThread created for each run and shows the run's messages and
 * progress. StartUpdate copies the run's settings and starts the thread, which calls RunUpdate
 * with a fetch that goes through the setup's fetcher and the shared cancel_ flag. Message,
 * progress and busy reports are posted back to the page's thread. Finished, posted last, joins and
 * deletes the thread and emits runEnded.
 */
#include "app/ui/pages/update_page.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

#include "app/ui/page_table.h"

namespace kest {

UpdatePage::UpdatePage(UpdatePageSetup setup, QWidget* parent)
    : PageFrame(kUpdatePage, parent),
      setup_(std::move(setup)),
      messages_(new QPlainTextEdit(this)),
      progress_(new QProgressBar(this)) {
  messages_->setObjectName(QStringLiteral("UpdateMemo"));
  messages_->setReadOnly(true);
  Content()->addWidget(messages_, 1);
  progress_->setObjectName(QStringLiteral("UpdateProgress"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  Content()->addWidget(progress_);
}

UpdatePage::~UpdatePage() {
  if (thread_ != nullptr) {
    // The fetches stop at the flag; replacing files is short and is let finish.
    cancel_ = true;
    // Blocks until RunUpdate returns; reports it posts in the meantime are dropped by Qt along
    // with the page.
    thread_->wait();
    delete thread_;
  }
  // Restores the cursor if the run was left in its downloading state.
  SetBusy(false);
}

bool UpdatePage::StartUpdate() {
  // One run at a time: two would download into one folder and back up one file twice.
  if (thread_ != nullptr) return false;
  messages_->clear();
  progress_->setValue(0);
  cancel_ = false;
  UpdateSetup run;
  run.programFolder = setup_.programFolder;
  // Without a provider the packet rules are not updated.
  run.updatePacketRules = setup_.updatePacketRules && setup_.updatePacketRules();
  thread_ = QThread::create([this, run] {
    UpdateReport report;
    report.message = [this](const QString& line) {
      QMetaObject::invokeMethod(
          this, [this, line] { Append(line); }, Qt::QueuedConnection);
    };
    report.progress = [this](int position) {
      QMetaObject::invokeMethod(
          this, [this, position] { progress_->setValue(position); }, Qt::QueuedConnection);
    };
    report.downloading = [this](bool busy) {
      QMetaObject::invokeMethod(
          this, [this, busy] { SetBusy(busy); }, Qt::QueuedConnection);
    };
    report.note = setup_.note;
    const UpdateFetch fetch = [this](const std::string& path) {
      // Without a fetcher every fetch fails with a message and no server is contacted.
      return setup_.fetch ? setup_.fetch(path, cancel_) : Fetched{false, {}, "no update server"};
    };
    const UpdateEnd end = RunUpdate(run, fetch, report);
    QMetaObject::invokeMethod(
        this, [this, end] { Finished(end); }, Qt::QueuedConnection);
  });
  thread_->start();
  return true;
}

void UpdatePage::Append(const QString& line) { messages_->appendPlainText(line); }

void UpdatePage::SetBusy(bool busy) {
  // QApplication keeps override cursors on a stack; the flag keeps exactly one push per pop,
  // however often the run reports the same state.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void UpdatePage::Finished(UpdateEnd end) {
  if (thread_ != nullptr) {
    // Finished is the last call the thread posts, so this wait returns as soon as the thread's
    // lambda ends.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
  }
  SetBusy(false);
  emit runEnded(static_cast<int>(end));
}

}  // namespace kest
