// The queue through which the daemon logs and asks, and the questions awaiting answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>

#include "driver/logic/byte_io.h"
#include "driver/logic/clock.h"
#include "driver/logic/filter_event.h"
#include "driver/logic/filter_state.h"
#include "driver/logic/packet_rule_store.h"

namespace pylo {

// A request held while its question waits; resumed exactly once.
class ParkedRequest {
 public:
  virtual ~ParkedRequest() = default;
  // Lets the request go on (allow) or fails it.
  virtual void Resume(bool allow) = 0;
};

struct QueuedEvent {
  FilterEvent record{};
  std::unique_ptr<ParkedRequest> parked;  // questions only
};

class EventQueue {
 public:
  static constexpr std::size_t kCapacity = 200;

  EventQueue(Clock& clock, FilterCounters& counters, PacketRuleStore& packetRules);
  // Requests still parked are let go as allowed: the daemon fails open when it stops.
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // A zeroed record stamped with the local time, or none when memory is short.
  std::unique_ptr<QueuedEvent> NewEvent();

  // Takes the record and returns true, or leaves it with the caller when 200 are queued. A
  // question left over must be decided by its caller at once: nobody would ever answer it.
  bool QueueEvent(std::unique_ptr<QueuedEvent>& record);

  // Fills `out` with a leading byte count and whole records from the head of the queue;
  // returns the bytes written (nothing when `out` is shorter than 4 bytes).
  std::size_t FetchEvents(MutableByteSpan out);

  // Finds the fetched question with the answer's time stamp, resumes its request and logs
  // the outcome when its rule asked for it. An unknown time stamp changes nothing.
  void AnswerQuery(const FilterEvent& answer);
  void AnswerAllQueries();

  // Lets every parked request go as allowed, fetched or not, and forgets the questions: the
  // daemon fails open when it stops, before the parts that hold the requests go away.
  void ReleaseParked();

  std::size_t QueuedCount() const;
  std::size_t PendingCount() const;

 private:
  using Record = std::unique_ptr<QueuedEvent>;

  void Settle(QueuedEvent& question, std::uint32_t answer);

  Clock& clock_;
  FilterCounters& counters_;
  PacketRuleStore& packetRules_;

  mutable std::mutex queueMutex_;  // never held together with pendingMutex_
  std::deque<Record> queue_;
  mutable std::mutex pendingMutex_;
  std::list<Record> pending_;  // newest fetched first
};

}  // namespace pylo
