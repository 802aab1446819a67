// Entries in the system event log, which is syslog (the journal) here: the source name is the
// ident, the entry's type its priority, and the event identifier goes into the message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kest {

inline constexpr std::string_view kEventSource = "澄岚软件";
inline constexpr std::uint32_t kEventProgramStart = 5;
inline constexpr std::uint32_t kEventProgramEnd = 6;

enum class EventType : std::uint32_t {
  kError = 0,
  kWarning = 1,
  kInformation = 2,
  kAuditSuccess = 3,
  kAuditFailure = 4,
};

// Where entries are written: syslog at run time, a recorder in tests.
class SyslogSink {
 public:
  virtual ~SyslogSink() = default;
  // `priority` is a syslog level (LOG_INFO, ...).
  virtual void Write(const std::string& ident, int priority, const std::string& message) = 0;
};

// The process's syslog: open with the ident, write one message, close.
SyslogSink& SystemSyslog();

// The message of an entry: "event id 5".
std::string SystemEventMessage(std::uint32_t eventId);

// One entry with the source as ident; false, and nothing written, for a type outside 0 to 4.
bool ReportSystemEvent(SyslogSink& sink, std::string_view source, EventType type,
                       std::uint32_t eventId);

}  // namespace kest
