// Page 13, the online update: the run's messages and its progress. A run works on a thread of
// its own and reaches the page only through the page's thread.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <string>

#include "app/tools/update_run.h"
#include "app/ui/pages/page_frame.h"

class QPlainTextEdit;
class QProgressBar;
class QThread;

namespace kest {

struct UpdatePageSetup {
  std::string programFolder;  // ends in "/"
  // "在线升级更新包过滤规则文件" as it is when a run starts.
  std::function<bool()> updatePacketRules;
  // Fetches a path from the update server; runs on the run's thread. The flag asks it to stop.
  std::function<Fetched(const std::string& path, const std::atomic<bool>& cancel)> fetch;
  // A line for the run log: why a run was refused or failed.
  std::function<void(const std::string& why)> note;
};

class UpdatePage : public PageFrame {
  Q_OBJECT

 public:
  explicit UpdatePage(UpdatePageSetup setup, QWidget* parent = nullptr);
  ~UpdatePage() override;

  // Empties the messages and starts a run; a run already going is left to go on alone.
  bool StartUpdate();
  bool Running() const { return thread_ != nullptr; }

  QPlainTextEdit* Messages() const { return messages_; }
  QProgressBar* Progress() const { return progress_; }

 signals:
  // A run has ended; `end` is an UpdateEnd.
  void runEnded(int end);

 private:
  void Append(const QString& line);
  void SetBusy(bool busy);
  void Finished(UpdateEnd end);

  UpdatePageSetup setup_;
  QPlainTextEdit* messages_;
  QProgressBar* progress_;
  QThread* thread_ = nullptr;
  std::atomic<bool> cancel_{false};
  bool busy_ = false;
};

}  // namespace kest
