// Route tracing and address lookup: what a run does with the host box's text, the echo
// replies and the location table, and the lines it writes. The echo and the name service are
// reached through the small interfaces below, so the run is tested with fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/tools/ip_location.h"

namespace kest {

enum class TraceMode : int {
  kLookup = 0,  // "位置查询": the target's line only
  kTrace = 1,   // "追捕黑客": the target's line, then hop by hop
};

inline constexpr int kTraceHops = 31;
inline constexpr std::chrono::milliseconds kProbeWait{2000};
// The echo request's data: 56 bytes, each 0xAA.
inline constexpr std::size_t kEchoDataSize = 56;
inline constexpr std::uint8_t kEchoDataByte = 0xAA;

// What one probe brought back. Addresses are host-order numbers (a.b.c.d as a*2^24 + ...).
struct ProbeResult {
  enum class Kind {
    kReply,     // a node answered: the target's echo reply, or a router's ICMP error
    kTimedOut,  // nothing within the wait
    kFailed,    // the probe could not be sent or the system reported another failure
  };
  Kind kind = Kind::kFailed;
  std::uint32_t from = 0;
  std::uint32_t roundTripMs = 0;
  bool fromTarget = false;  // the reply carries our echo data: the target itself answered
};

// One echo request with a time-to-live, and its answer. Used by one run on one thread.
class EchoProber {
 public:
  virtual ~EchoProber() = default;
  virtual ProbeResult Probe(std::uint32_t target, int ttl, std::chrono::milliseconds wait) = 0;
};

// A prober for one run, or the one line that says why the system allows none.
struct ProberOpening {
  std::unique_ptr<EchoProber> prober;
  std::string failure;
};
using ProberFactory = std::function<ProberOpening()>;

struct ResolvedHost {
  std::uint32_t address = 0;
  std::string name;  // the official name; may be empty
};

// The system's name service. Both calls may take seconds: they run on the run's thread.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  // The first IPv4 address of `name` and its official name; nothing when it does not resolve.
  virtual std::optional<ResolvedHost> Resolve(const std::string& name) = 0;
  // The address's name by reverse lookup; empty when there is none.
  virtual std::string ReverseName(std::uint32_t address) = 0;
};

// A dotted IPv4 address written out in full: four decimal parts of 0 to 255 without leading
// zeros. "1.2.3" and "010.0.0.1", which the C library would read as other addresses, are not.
std::optional<std::uint32_t> ParseDottedAddress(std::string_view text);
// A name the name service may be asked about: letters, digits, "-" and "_" in dot-separated
// labels of at most 63, at most 253 in all, a last label that is not all digits.
bool IsHostName(std::string_view text);
std::string DottedAddress(std::uint32_t address);

// The lines of a run, as the page shows them (UTF-8).
std::string UnresolvedLine(std::string_view hostText);
std::string TargetLine(std::string_view name, std::uint32_t address, std::string_view location);
std::string HopLine(int hop, std::uint32_t roundTripMs, std::uint32_t from,
                    std::string_view location);
std::string TimeoutLine(int hop);
inline constexpr char kDoneLine[] = "完成";
inline constexpr char kErrorLine[] = "Error";

// The connections list's remote address column ("10.1.2.3:8080") as a host to trace: the
// text before the first ":", all of it.
std::string HostFromRemoteColumn(std::string_view column);

// The target of the host box's text, or nothing when it is neither an address nor a name
// that resolves. The all-ones address is never a target.
std::optional<ResolvedHost> ResolveTarget(std::string_view hostText, HostResolver& resolver);

// Where a run's lines go. Shared by the page and the run's thread: once Stop has returned,
// neither callback is called again, so the page may go while the run still waits for a probe.
class TraceOutput {
 public:
  using LineSink = std::function<void(const std::string& line)>;
  using EndSink = std::function<void()>;

  TraceOutput(LineSink lines, EndSink ended);

  // Hands a line on; false (and nothing handed on) once stopped.
  bool Write(const std::string& line);
  // The run's end: the end callback, unless stopped.
  void Finish();
  // The run mode becomes "stop": no further line, no end.
  void Stop();
  bool Stopped() const;

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  LineSink lines_;
  EndSink ended_;
};

struct TraceSettings {
  int hops = kTraceHops;
  std::chrono::milliseconds wait = kProbeWait;
};

// Everything a run needs; what it shares with the page is held by shared pointers, so the run
// may outlive the page.
struct TraceJob {
  TraceMode mode = TraceMode::kTrace;
  std::string hostText;
  TraceSettings settings;
  std::shared_ptr<HostResolver> resolver;
  ProberFactory openProber;
  std::shared_ptr<const LocationTable> locations;  // read-only; may be null
  std::shared_ptr<TraceOutput> output;
};

// One run, start to end, on the calling thread.
void RunTrace(const TraceJob& job);

// `TraceThread`: a run on a thread of its own, which nobody waits for; it ends after its last
// line, or right after the probe in progress once the output is stopped.
class TraceThread {
 public:
  static void Start(TraceJob job);
};

}  // namespace kest
