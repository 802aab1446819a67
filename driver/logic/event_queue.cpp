/*
 * Keeps filter events in a bounded queue until the control channel fetches them. Fetched questions
 * move to a pending list until an answer names them by time stamp. Settling a question resumes its
 * parked request, counts the verdict, may turn an ask rule into a fixed one and may queue a log
 * record. Two mutexes guard the queue and the pending list separately and are never held together,
 * and requests are resumed outside both.
 */
#include "driver/logic/event_queue.h"

#include <algorithm>
#include <new>
#include <utility>

#include "driver/logic/packet_rule.h"

namespace pylo {

EventQueue::EventQueue(Clock& clock, FilterCounters& counters, PacketRuleStore& packetRules)
    : clock_(clock), counters_(counters), packetRules_(packetRules) {}

// Parked requests are resumed before the queue is destroyed, so no request is left waiting on it.
EventQueue::~EventQueue() { ReleaseParked(); }

void EventQueue::ReleaseParked() {
  std::deque<Record> queued;
  std::list<Record> pending;
  {
    std::lock_guard lock(queueMutex_);
    // Log records stay to be fetched; only questions leave.
    for (auto it = queue_.begin(); it != queue_.end();) {
      // Only records carrying a parked request leave the queue; everything else stays in place.
      if ((*it)->parked) {
        queued.push_back(std::move(*it));
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
  }
  {
    std::lock_guard lock(pendingMutex_);
    pending.swap(pending_);
  }
  // Every released request is allowed to go on, resumed only after both locks are dropped.
  auto release = [](Record& record) {
    if (record->parked) record->parked->Resume(true);
  };
  std::for_each(queued.begin(), queued.end(), release);
  std::for_each(pending.begin(), pending.end(), release);
}

std::unique_ptr<QueuedEvent> EventQueue::NewEvent() {
  std::unique_ptr<QueuedEvent> record(new (std::nothrow) QueuedEvent);
  // The time stamp later identifies a question when its answer returns; a failed allocation yields
  // null and nothing is stamped.
  if (record) record->record.timeStamp = clock_.LocalFileTime();
  return record;
}

bool EventQueue::QueueEvent(std::unique_ptr<QueuedEvent>& record) {
  if (!record) return false;
  std::lock_guard lock(queueMutex_);
  // When the queue is full the record is not moved, so the caller keeps ownership and nothing is
  // queued.
  if (queue_.size() >= kCapacity) return false;
  queue_.push_back(std::move(record));
  return true;
}

std::size_t EventQueue::FetchEvents(MutableByteSpan out) {
  if (out.size() < 4) return 0;
  const std::size_t room = (out.size() - 4) / kFilterEventSize;
  ByteWriter writer(out.subspan(4));
  std::size_t copied = 0;
  while (copied < room) {
    Record record;
    {
      // One record is taken per lock hold, so producers can queue between takes.
      std::lock_guard lock(queueMutex_);
      if (queue_.empty()) break;
      record = std::move(queue_.front());
      queue_.pop_front();
    }
    WriteFilterEvent(writer, record->record);
    ++copied;
    // Only questions are kept after copying, at the front of pending; other records are freed at
    // the end of this pass.
    if (record->record.kind == kEventQuestion) {
      std::lock_guard lock(pendingMutex_);
      pending_.push_front(std::move(record));
    }
  }
  const auto bytes = static_cast<std::uint32_t>(copied * kFilterEventSize);
  StoreLe<std::uint32_t>(out, 0, bytes);
  return 4 + bytes;
}

void EventQueue::AnswerQuery(const FilterEvent& answer) {
  Record question;
  {
    std::lock_guard lock(pendingMutex_);
    // The first pending record with the answer's time stamp is settled. An answer that matches
    // none is dropped.
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Record& pending) {
      return pending->record.timeStamp == answer.timeStamp;
    });
    if (it == pending_.end()) return;
    question = std::move(*it);
    pending_.erase(it);
  }
  Settle(*question, answer.answer);
}

void EventQueue::Settle(QueuedEvent& question, std::uint32_t answer) {
  FilterEvent& record = question.record;
  record.answer = answer;
  // Answers above deny-always count as unknown: they are not counted and change no rule.
  if (answer <= kAnswerDenyAlways) {
    const std::uint32_t verdict = answer & 1;  // 0 allowed, 1 denied
    if (question.parked) question.parked->Resume(verdict == 0);
    record.directionOrVerdict = verdict;
    Bump(verdict == 0 ? counters_.totalPassed : counters_.totalBlocked, 1u);
    // An always answer rewrites the rule's ask action to the verdict, so later matches no longer
    // ask.
    if (answer >= kAnswerAllowAlways) {
      if (auto found = packetRules_.FindPacketRule(record.ruleProtocolOrId))
        found->set->ReplaceAction(*found->rule, kActionAsk, verdict);
    }
  } else if (question.parked) {
    question.parked->Resume(true);  // an unknown answer lets the request go on, uncounted
  }
  // Releasing the parked request here means a settled question can never resume it a second time.
  question.parked.reset();

  // A log record is queued only when the question's rule asks for logging. It carries the settled
  // fields, verdict included, and is lost if the queue is full.
  if ((record.ruleFlags & kRuleFlagLog) == 0) return;
  auto log = NewEvent();
  if (!log) return;
  log->record.kind = kEventRequestLog;
  log->record.ruleProtocolOrId = record.ruleProtocolOrId;
  log->record.actionOrRequestKind = record.actionOrRequestKind;
  log->record.directionOrVerdict = record.directionOrVerdict;
  log->record.ruleFlags = record.ruleFlags;
  std::copy(std::begin(record.details), std::end(record.details), std::begin(log->record.details));
  QueueEvent(log);
}

void EventQueue::AnswerAllQueries() {
  for (;;) {
    FilterEvent head{};
    {
      std::lock_guard lock(pendingMutex_);
      if (pending_.empty()) return;
      // The head is copied under the lock, then answered through AnswerQuery. That finds the head
      // by its time stamp and removes it, so each pass shrinks the list and the loop ends once it
      // is empty.
      head = pending_.front()->record;
    }
    head.answer = kAnswerAllowOnce;
    AnswerQuery(head);
  }
}

std::size_t EventQueue::QueuedCount() const {
  std::lock_guard lock(queueMutex_);
  return queue_.size();
}

std::size_t EventQueue::PendingCount() const {
  std::lock_guard lock(pendingMutex_);
  return pending_.size();
}

}  // namespace pylo
