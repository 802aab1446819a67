// One line of Chinese text for each record the daemon hands out, and the program path behind
// a question.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/link/local_clock.h"
#include "driver/logic/connection_entry.h"
#include "driver/logic/filter_event.h"

namespace kest {

// The name of the first packet rule carrying a rule id, empty when none does; the window wires
// it to the packet rule list.
using PacketRuleNameLookup = std::function<std::string(std::uint32_t ruleId)>;

// The daemon's image path for an endpoint key, empty when it gives none.
using ProcessPathQuery = std::function<std::string(std::uint32_t key)>;

// The executable of a live process, none when it cannot be read.
using ImagePathLookup = std::function<std::optional<std::string>(std::uint32_t processId)>;

// The text of a packet log record (kind 1), a question (2) or a request log record (3),
// starting with the local date and time of `clock`; empty for any other kind. `questionPath`
// is the program path `ResolveProcessPath` gave for a question; other kinds ignore it.
std::string DescribeEvent(const pylo::FilterEvent& record, const PacketRuleNameLookup& ruleName,
                          std::string_view questionPath = {}, const Clock& clock = SystemClock());

// The program behind a question: "Unknown" for a nameless entry, "System" for the system's own
// sockets, else the daemon's image path for the entry's key, else the executable of its
// process, else the process name. The callers use it as the program's path for the prompt,
// its application rule and the question's description.
std::string ResolveProcessPath(const pylo::ConnectionEntry& entry,
                               const ProcessPathQuery& queryPath,
                               const ImagePathLookup& imagePathOf);
// The same, reading the executable from /proc.
std::string ResolveProcessPath(const pylo::ConnectionEntry& entry,
                               const ProcessPathQuery& queryPath);

}  // namespace kest
