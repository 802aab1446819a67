#include "app/ui/prompts/query_prompts.h"

#include <QMetaObject>
#include <QString>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "app/link/access_reports.h"
#include "app/link/app_rule_answers.h"
#include "app/link/rule_upload.h"
#include "app/ui/controllers/security_level.h"
#include "app/ui/prompts/notify_dialog.h"
#include "app/ui/prompts/question_destination.h"
#include "app/ui/prompts/recent_events.h"
#include "app/ui/prompts/sound_player.h"
#include "app/ui/prompts/verdict_word.h"
#include "driver/logic/connection_entry.h"

namespace kest {

QueryPrompts::QueryPrompts(DriverLink& link, AppRuleList& appRules, SoundPlayer& player,
                           RecentEvents* recentEvents, QueryPromptsSetup setup, QObject* parent)
    : QObject(parent),
      link_(link),
      appRules_(appRules),
      player_(player),
      recentEvents_(recentEvents),
      setup_(std::move(setup)) {
  thread_ = std::thread([this] { ThreadMain(); });
}

QueryPrompts::~QueryPrompts() { Stop(); }

std::size_t QueryPrompts::PendingCount() const {
  std::lock_guard lock(queueLock_);
  return pendingQueries_.size();
}

// ---- the poll tick (main thread) ----

void QueryPrompts::PollTick() {
  std::lock_guard lock(queueLock_);
  if (stopping_) return;
  std::vector<std::byte> buffer(DriverLink::kEventBufferSize);  // zero-filled
  const std::optional<std::size_t> count = link_.FetchEvents(buffer);
  if (!count) return;  // the daemon keeps the records for the next tick
  const std::span<const std::byte> bytes(buffer);
  for (std::size_t i = 0; i < *count; ++i) {
    const auto record =
        pylo::DecodeFilterEvent(bytes.subspan(i * pylo::kFilterEventSize, pylo::kFilterEventSize));
    if (record) HandleRecord(*record);
  }
}

void QueryPrompts::HandleRecord(const pylo::FilterEvent& record) {
  if (record.kind != pylo::kEventQuestion) {
    if (setup_.soundAlarm && setup_.soundAlarm()) player_.Play(setup_.programFolder + "alerm.wav");
    const std::string text = DescribeEvent(record, setup_.ruleName, {}, *setup_.clock);
    if (text.empty()) return;
    if (recentEvents_) recentEvents_->AddRecentEvent(text);
    AppendReport(setup_.programFolder, text, false, *setup_.clock);
    return;
  }
  Question question{record, ProgramPath(record)};
  const int level = setup_.level ? setup_.level() : kDefaultSecurityLevel;
  QuestionAnswer answer = AnswerAtLevel(level);
  // The firewall's own requests (its neighbourhood walk, updates, news) are not put to its
  // user: a dialog left unanswered would remember a refusal of the firewall itself.
  if (answer == QuestionAnswer::kAsk && IsOwnRequest(record)) answer = QuestionAnswer::kAllow;
  switch (answer) {
    case QuestionAnswer::kAllow:
      AnswerAutomatically(std::move(question), pylo::kAnswerAllowOnce);
      break;
    case QuestionAnswer::kDeny:
      AnswerAutomatically(std::move(question), pylo::kAnswerDenyOnce);
      break;
    case QuestionAnswer::kAsk:
      pendingQueries_.push_back(record);
      notified_ = true;
      wake_.notify_all();
      break;
  }
}

void QueryPrompts::AnswerAutomatically(Question question, std::uint32_t answer) {
  question.copy.answer = answer;
  link_.AnswerQuery(question.copy);
  // No verdict word here: the level answered, and the line says so by carrying none.
  const std::string text =
      DescribeEvent(question.copy, setup_.ruleName, question.path, *setup_.clock);
  if (recentEvents_) recentEvents_->AddRecentEvent(text);
  AppendReport(setup_.programFolder, text, true, *setup_.clock);
}

void QueryPrompts::LogAnswered(const Question& question, std::uint32_t answer) {
  const std::string text = InsertVerdictWord(
      DescribeEvent(question.copy, setup_.ruleName, question.path, *setup_.clock), answer);
  if (recentEvents_) recentEvents_->AddRecentEvent(text);
  AppendReport(setup_.programFolder, text, true, *setup_.clock);
}

bool QueryPrompts::IsOwnRequest(const pylo::FilterEvent& copy) const {
  if (setup_.ownProcessId == 0) return false;
  const auto entry = pylo::DecodeConnectionEntry(std::as_bytes(std::span(copy.details)));
  return entry && entry->processId == setup_.ownProcessId;
}

std::string QueryPrompts::ProgramPath(const pylo::FilterEvent& copy) {
  const auto entry = pylo::DecodeConnectionEntry(std::as_bytes(std::span(copy.details)));
  if (!entry) return "Unknown";
  return ResolveProcessPath(*entry,
                            [this](std::uint32_t key) { return link_.QueryProcessPath(key); });
}

// ---- the prompt thread ----

void QueryPrompts::ThreadMain() {
  std::unique_lock lock(queueLock_);
  for (;;) {
    wake_.wait(lock, [this] { return notified_ || stopping_; });
    if (stopping_) return;
    notified_ = false;
    while (!stopping_ && !pendingQueries_.empty()) {
      const pylo::FilterEvent copy = pendingQueries_.front();  // stays queued until handled
      lock.unlock();
      HandleQueued(copy);
      lock.lock();
      pendingQueries_.pop_front();  // handled, or given up by the stop
    }
  }
}

void QueryPrompts::HandleQueued(const pylo::FilterEvent& copy) {
  Question question{copy, ProgramPath(copy)};
  // The rule list's shared lock keeps this read apart from every change of the list.
  const bool known = ApplyKnownAppRule(
      appRules_, question.copy, question.path,
      [this](const pylo::FilterEvent& answer) { return link_.AnswerQuery(answer); });
  if (known) {
    RunOnMainThread([this, question] {
      LogKnownAnswer(question);
      FinishMainThreadCall();
    });
  } else {
    // Done only when the dialog has been answered.
    RunOnMainThread([this, question] { PromptUser(question); });
  }
}

void QueryPrompts::RunOnMainThread(std::function<void()> work) {
  {
    std::lock_guard lock(queueLock_);
    mainThreadCallDone_ = false;
  }
  // Posted to this object: should it be destroyed first, Qt drops the call unrun.
  QMetaObject::invokeMethod(
      this,
      [this, work = std::move(work)] {
        {
          std::lock_guard lock(queueLock_);
          if (stopping_) return;  // the thread no longer waits for it
        }
        work();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(queueLock_);
  wake_.wait(lock, [this] { return mainThreadCallDone_ || stopping_; });
}

void QueryPrompts::FinishMainThreadCall() {
  std::lock_guard lock(queueLock_);
  mainThreadCallDone_ = true;
  wake_.notify_all();
}

// ---- on the main thread for the prompt thread ----

void QueryPrompts::LogKnownAnswer(const Question& question) {
  LogAnswered(question, question.copy.answer);
}

void QueryPrompts::PromptUser(Question question) {
  auto* dialog = new NotifyDialog(QString::fromStdString(question.path),
                                  QuestionDestinationText(question.copy), player_,
                                  setup_.programFolder + "ding.wav");
  dialog->SetTickInterval(setup_.countdownTickMilliseconds);
  prompted_ = std::move(question);
  dialog_ = dialog;
  // Shown modally without a nested event loop, so that a shut-down meanwhile never returns
  // into a prompt whose owner is gone.
  connect(dialog, &QDialog::finished, this, &QueryPrompts::PromptFinished);
  dialog->show();
  emit DialogOpened(dialog);
}

void QueryPrompts::PromptFinished(int result) {
  if (!prompted_) return;
  Question question = *std::move(prompted_);
  prompted_.reset();
  const bool allow = result == QDialog::Accepted;
  const bool remember = dialog_ && dialog_->RememberTicked() && !stopClosing_;
  if (dialog_) dialog_->deleteLater();
  dialog_ = nullptr;
  if (remember) {
    const UploadCall upload = [this](pylo::ByteSpan block) { return link_.UploadAppRules(block); };
    if (RememberAppAnswer(appRules_, allow, question.path, upload) && setup_.ruleAdded)
      setup_.ruleAdded(question.path, allow);
  }
  question.copy.answer = allow ? pylo::kAnswerAllowOnce : pylo::kAnswerDenyOnce;
  link_.AnswerQuery(question.copy);
  LogAnswered(question, question.copy.answer);
  FinishMainThreadCall();
}

// ---- shut-down ----

void QueryPrompts::Stop() {
  {
    std::lock_guard lock(queueLock_);
    stopping_ = true;
    wake_.notify_all();
  }
  if (dialog_) {
    stopClosing_ = true;
    dialog_->reject();  // answers the question as denied before returning
  }
  if (thread_.joinable()) thread_.join();
}

}  // namespace kest
