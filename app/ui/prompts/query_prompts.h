// The daemon's log records and questions: fetched by the 200 ms poll on the main thread,
// answered by the security level or queued for the prompt thread, which answers each from an
// application rule naming the program or has the main thread ask the user.
#pragma once

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/link/driver_link.h"
#include "app/link/event_description.h"
#include "app/link/local_clock.h"
#include "app/link/rule_lists.h"
#include "driver/logic/filter_event.h"

namespace kest {

class NotifyDialog;
class RecentEvents;
class SoundPlayer;

// What the prompts read from and report to the main window.
struct QueryPromptsSetup {
  std::string programFolder;         // ends in "/": "report/", "reporta/" and the sounds
  std::function<int()> level;        // the SecurityLevel, read at each question fetched
  std::function<bool()> soundAlarm;  // "声音报警"
  // A remembered answer made a new rule: page 1 adds its row at the end, marked when allowed.
  std::function<void(const std::string& path, bool allow)> ruleAdded;
  PacketRuleNameLookup ruleName;         // names packet rules in descriptions; may be empty
  const Clock* clock = &SystemClock();   // dates of descriptions and report files
  int countdownTickMilliseconds = 1000;  // tests make the dialog's countdown short
  // This program's own process: its requests are allowed where others would be asked about.
  std::uint32_t ownProcessId = 0;
};

class QueryPrompts : public QObject {
  Q_OBJECT

 public:
  // Starts the prompt thread. Everything handed in must outlive this object; `recentEvents`
  // may be null or go away first.
  QueryPrompts(DriverLink& link, AppRuleList& appRules, SoundPlayer& player,
               RecentEvents* recentEvents, QueryPromptsSetup setup, QObject* parent = nullptr);
  // Stops first.
  ~QueryPrompts() override;
  QueryPrompts(const QueryPrompts&) = delete;
  QueryPrompts& operator=(const QueryPrompts&) = delete;

  // The query poll timer's tick, main thread: at most 37 records per call.
  void PollTick();

  // Shut-down, main thread: an open dialog closes as denied (its box is not honoured: nobody
  // chose), questions still queued are left parked for the daemon, and the prompt thread has
  // ended when this returns. Calls to the main thread still queued then do nothing. Later
  // ticks fetch nothing.
  void Stop();

  // The dialog now open, if any (main thread).
  NotifyDialog* OpenDialog() const { return dialog_; }
  // Questions waiting for the prompt thread, the one being handled included.
  std::size_t PendingCount() const;

 signals:
  // A prompt dialog has just been shown.
  void DialogOpened(kest::NotifyDialog* dialog);

 private:
  struct Question {
    pylo::FilterEvent copy{};
    std::string path;
  };

  void HandleRecord(const pylo::FilterEvent& record);  // main thread, queueLock_ held
  void AnswerAutomatically(Question question, std::uint32_t answer);
  void LogAnswered(const Question& question, std::uint32_t answer);
  std::string ProgramPath(const pylo::FilterEvent& copy);
  bool IsOwnRequest(const pylo::FilterEvent& copy) const;

  void ThreadMain();
  void HandleQueued(const pylo::FilterEvent& copy);  // prompt thread
  // Runs `work` on the main thread and waits until it reports done, or the stop.
  void RunOnMainThread(std::function<void()> work);
  void FinishMainThreadCall();

  void PromptUser(Question question);             // main thread
  void PromptFinished(int result);                // main thread
  void LogKnownAnswer(const Question& question);  // main thread

  DriverLink& link_;
  AppRuleList& appRules_;
  SoundPlayer& player_;
  QPointer<RecentEvents> recentEvents_;
  QueryPromptsSetup setup_;

  // Shared by the poll and the prompt thread: guards the queue and the flags below.
  mutable std::mutex queueLock_;
  std::condition_variable wake_;
  std::deque<pylo::FilterEvent> pendingQueries_;  // questions the prompt thread has yet to answer
  bool notified_ = false;  // new questions are queued; cleared when the thread wakes for them
  bool stopping_ = false;  // the thread is to end
  bool mainThreadCallDone_ = false;  // the main thread finished what the prompt thread asked
  std::thread thread_;

  // Main thread only: the question the open dialog asks.
  QPointer<NotifyDialog> dialog_;
  std::optional<Question> prompted_;
  bool stopClosing_ = false;
};

}  // namespace kest
