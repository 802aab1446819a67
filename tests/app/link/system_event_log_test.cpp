/*
 * Checks that ReportSystemEvent maps each event type to a syslog priority and writes one entry
 * through a SyslogSink. The source becomes the ident and "event id N" the message. RecordingSyslog
 * replaces the system log, so the tests can compare written entries whole.
 */
#include "app/link/system_event_log.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <vector>

namespace kest {
namespace {

// The defaulted == lets vectors of entries be compared field by field.
struct Entry {
  std::string ident;
  int priority;
  std::string message;
  bool operator==(const Entry&) const = default;
};

// Keeps each Write in order instead of passing it to the system log.
class RecordingSyslog final : public SyslogSink {
 public:
  void Write(const std::string& ident, int priority, const std::string& message) override {
    entries.push_back({ident, priority, message});
  }
  std::vector<Entry> entries;
};

// Audit success gets LOG_NOTICE, while audit failure shares LOG_WARNING with kWarning.
TEST(ReportSystemEvent, EachTypeHasItsPriority) {
  const struct {
    EventType type;
    int priority;
  } kCases[] = {
      {EventType::kError, LOG_ERR},
      {EventType::kWarning, LOG_WARNING},
      {EventType::kInformation, LOG_INFO},
      {EventType::kAuditSuccess, LOG_NOTICE},
      {EventType::kAuditFailure, LOG_WARNING},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    RecordingSyslog sink;
    EXPECT_TRUE(ReportSystemEvent(sink, kEventSource, c.type, 5));
    // The expected ident is the text kEventSource holds.
    EXPECT_EQ(sink.entries, (std::vector<Entry>{{"澄岚软件", c.priority, "event id 5"}}));
  }
}

TEST(ReportSystemEvent, AnUnknownTypeWritesNothing) {
  RecordingSyslog sink;
  // A value outside the listed types makes the call return false and write no entry.
  EXPECT_FALSE(ReportSystemEvent(sink, kEventSource, static_cast<EventType>(5), 6));
  EXPECT_TRUE(sink.entries.empty());
}

TEST(ReportSystemEvent, TheSourceIsTheIdentAndTheIdIsInTheMessage) {
  RecordingSyslog sink;
  ReportSystemEvent(sink, "other source", EventType::kInformation, 6);
  EXPECT_EQ(sink.entries, (std::vector<Entry>{{"other source", LOG_INFO, "event id 6"}}));
}

}  // namespace
}  // namespace kest
