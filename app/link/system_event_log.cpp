/*
 * Maps an EventType to a syslog priority and writes one "event id N" entry through a SyslogSink.
 * The process-wide sink opens syslog with the source as ident for each entry, so several sources
 * can share it.
 */
#include "app/link/system_event_log.h"

#include <syslog.h>

#include <optional>

namespace kest {
namespace {

class Syslog final : public SyslogSink {
 public:
  void Write(const std::string& ident, int priority, const std::string& message) override {
    // syslog keeps the ident pointer until closelog, so the entry is written in between.
    ::openlog(ident.c_str(), LOG_PID, LOG_USER);
    ::syslog(priority, "%s", message.c_str());
    ::closelog();
  }
};

// A failed audit logs at LOG_WARNING, the same level as a warning; a successful audit logs at
// LOG_NOTICE.
std::optional<int> PriorityOf(EventType type) {
  switch (type) {
    case EventType::kError:
      return LOG_ERR;
    case EventType::kWarning:
      return LOG_WARNING;
    case EventType::kInformation:
      return LOG_INFO;
    case EventType::kAuditSuccess:
      return LOG_NOTICE;
    case EventType::kAuditFailure:
      return LOG_WARNING;
  }
  // Reached for a value cast into EventType that is none of the five listed.
  return std::nullopt;
}

}  // namespace

SyslogSink& SystemSyslog() {
  static Syslog sink;
  return sink;
}

std::string SystemEventMessage(std::uint32_t eventId) {
  return "event id " + std::to_string(eventId);
}

bool ReportSystemEvent(SyslogSink& sink, std::string_view source, EventType type,
                       std::uint32_t eventId) {
  const std::optional<int> priority = PriorityOf(type);
  if (!priority) return false;
  sink.Write(std::string(source), *priority, SystemEventMessage(eventId));
  return true;
}

}  // namespace kest
