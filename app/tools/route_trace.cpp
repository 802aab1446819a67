/*
 * Checks and resolves the host box's text, runs either a lookup or a hop-by-hop trace, and formats
 * each line it writes. RunTrace resolves the target through the HostResolver and writes the
 * target's line with its location. In trace mode it then probes with TTL 1, 2 and so on until the
 * target answers, the hop limit is reached or the output is stopped. TraceOutput is the only state
 * shared with the page: its mutex orders Write and Finish against Stop, so no callback runs once
 * Stop has returned.
 */
#include "app/tools/route_trace.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace kest {
namespace {

constexpr std::size_t kMaxHostName = 253;
constexpr std::size_t kMaxLabel = 63;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLabelChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

// A job without a table gives every line an empty location.
std::string Location(const TraceJob& job, std::uint32_t address) {
  return job.locations ? job.locations->LookupLocation(address) : std::string();
}

}  // namespace

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text) {
  std::uint32_t address = 0;
  int parts = 0;
  std::size_t at = 0;
  while (parts < 4) {
    std::size_t end = at;
    while (end < text.size() && IsDigit(text[end])) ++end;
    const std::size_t digits = end - at;
    // Allowing at most three digits keeps part at or below 999 before the 255 check. A part with a
    // leading zero, as in "010", is refused.
    if (digits == 0 || digits > 3 || (digits > 1 && text[at] == '0')) return std::nullopt;
    unsigned part = 0;
    for (std::size_t i = at; i < end; ++i) part = part * 10 + static_cast<unsigned>(text[i] - '0');
    if (part > 255) return std::nullopt;
    address = address << 8 | part;
    ++parts;
    if (parts < 4) {
      if (end >= text.size() || text[end] != '.') return std::nullopt;
      ++end;
    }
    at = end;
  }
  if (at != text.size()) return std::nullopt;
  return address;
}

bool IsHostName(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);  // the root, written out
  if (text.empty() || text.size() > kMaxHostName) return false;
  std::string_view last;
  while (true) {
    const std::size_t dot = text.find('.');
    // With no dot left, substr takes the rest, which is the last label. An empty label catches
    // "a..b" and a leading dot.
    const std::string_view label = text.substr(0, dot);
    if (label.empty() || label.size() > kMaxLabel) return false;
    if (!std::all_of(label.begin(), label.end(), IsLabelChar)) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    last = label;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // All digits at the end is a mistyped address, which the name service would read as one.
  return !std::all_of(last.begin(), last.end(), IsDigit);
}

std::string DottedAddress(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, address >> 16 & 0xFF,
                address >> 8 & 0xFF, address & 0xFF);
  return text;
}

std::string UnresolvedLine(std::string_view hostText) {
  std::string line = "不能解析主机名称 ";
  // The box's text stays one line: control characters would break it or hide what follows.
  for (const char c : hostText) {
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  return line;
}

std::string TargetLine(std::string_view name, std::uint32_t address, std::string_view location) {
  std::string line = "分析 ";
  line += name;
  line += " (";
  line += DottedAddress(address);
  line += ") ";
  line += location;
  return line;
}

// hop is printed as given; RunTrace passes the zero-based loop index, which is one less than the
// probe's TTL.
std::string HopLine(int hop, std::uint32_t roundTripMs, std::uint32_t from,
                    std::string_view location) {
  char head[64];
  std::snprintf(head, sizeof head, "%2d %4u ms  %s ", hop, roundTripMs,
                DottedAddress(from).c_str());
  return std::string(head) + std::string(location);
}

std::string TimeoutLine(int hop) {
  char head[32];
  std::snprintf(head, sizeof head, "%2d    *     ", hop);
  return std::string(head) + "超时.";
}

std::string HostFromRemoteColumn(std::string_view column) {
  return std::string(column.substr(0, column.find(':')));
}

std::optional<ResolvedHost> ResolveTarget(std::string_view hostText, HostResolver& resolver) {
  std::optional<ResolvedHost> target;
  if (const auto address = ParseDottedAddress(hostText)) {
    // Checking here means the broadcast address costs no reverse lookup.
    if (*address == kAllOnes) return std::nullopt;
    target = ResolvedHost{*address, resolver.ReverseName(*address)};
  } else if (IsHostName(hostText)) {
    target = resolver.Resolve(std::string(hostText));
  }
  // Whatever the name service answers, the broadcast address is no host to trace.
  if (target && target->address == kAllOnes) return std::nullopt;
  return target;
}

TraceOutput::TraceOutput(LineSink lines, EndSink ended)
    : lines_(std::move(lines)), ended_(std::move(ended)) {}

bool TraceOutput::Write(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  // The lock is held while the callback runs, so Stop waits for a line that is being handed on,
  // and no line reaches the page after Stop returns.
  if (lines_) lines_(line);
  return true;
}

void TraceOutput::Finish() {
  std::lock_guard lock(mutex_);
  // Finish leaves the callbacks set; RunTrace calls it at most once per run.
  if (!stopped_ && ended_) ended_();
}

void TraceOutput::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  // What the callbacks hold (the page) may go as soon as this returns.
  lines_ = nullptr;
  ended_ = nullptr;
}

bool TraceOutput::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void RunTrace(const TraceJob& job) {
  TraceOutput& output = *job.output;
  const auto target = ResolveTarget(job.hostText, *job.resolver);
  if (!target) {
    output.Write(UnresolvedLine(job.hostText));
    output.Finish();
    return;
  }
  // Once the output is stopped, the run ends here, before any prober is opened.
  if (!output.Write(TargetLine(target->name, target->address, Location(job, target->address))))
    return;
  if (job.mode == TraceMode::kLookup) {
    output.Finish();
    return;
  }
  // A job with no factory gets an empty opening, and its empty failure text becomes kErrorLine.
  ProberOpening opening = job.openProber ? job.openProber() : ProberOpening{};
  if (!opening.prober) {
    output.Write(opening.failure.empty() ? kErrorLine : opening.failure);
    output.Finish();
    return;
  }
  for (int hop = 0; hop < job.settings.hops; ++hop) {
    const ProbeResult result = opening.prober->Probe(target->address, hop + 1, job.settings.wait);
    // A probe may wait up to settings.wait, so the output is checked afterwards, and a run stopped
    // in the meantime writes nothing more.
    if (output.Stopped()) return;
    bool written = false;
    switch (result.kind) {
      case ProbeResult::Kind::kReply:
        written =
            output.Write(HopLine(hop, result.roundTripMs, result.from, Location(job, result.from)));
        // A reply from the target ends the trace with kDoneLine. A router's reply only moves the
        // loop on to the next TTL.
        if (written && result.fromTarget) {
          if (output.Write(kDoneLine)) output.Finish();
          return;
        }
        break;
      case ProbeResult::Kind::kTimedOut:
        written = output.Write(TimeoutLine(hop));
        break;
      case ProbeResult::Kind::kFailed:
        written = output.Write(kErrorLine);
        break;
    }
    // A refused write means the output was stopped, so the loop ends without Finish.
    if (!written) return;
  }
  // Reaching the hop limit without an answer from the target ends the run without kDoneLine.
  output.Finish();
}

void TraceThread::Start(TraceJob job) {
  // Detached: shutting down never waits for a probe in progress. The job's shared pointers
  // keep what the run uses alive until it ends, and the stopped output keeps it off the page.
  std::thread([job = std::move(job)] { RunTrace(job); }).detach();
}

}  // namespace kest
