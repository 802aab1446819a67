// What the route trace tests share: a name service and an echo that answer from tables, a
// run's lines collected, and small location tables built in memory.
#pragma once

#include <iconv.h>
#include <zlib.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "app/tools/ip_location.h"
#include "app/tools/route_trace.h"

namespace kest::testing {

constexpr std::uint32_t Ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

class FakeResolver final : public HostResolver {
 public:
  std::optional<ResolvedHost> Resolve(const std::string& name) override {
    std::lock_guard lock(mutex_);
    asked.push_back(name);
    const auto found = names.find(name);
    if (found == names.end()) return std::nullopt;
    return found->second;
  }
  std::string ReverseName(std::uint32_t address) override {
    std::lock_guard lock(mutex_);
    const auto found = reverse.find(address);
    return found == reverse.end() ? std::string() : found->second;
  }

  std::map<std::string, ResolvedHost> names;
  std::map<std::uint32_t, std::string> reverse;
  std::vector<std::string> asked;  // every forward question, in order

 private:
  std::mutex mutex_;
};

// Answers hop n (time-to-live n + 1) with answers[n]; beyond them it times out. A probe may be
// held until the test lets it go.
class FakeProber final : public EchoProber {
 public:
  explicit FakeProber(std::vector<ProbeResult> answers) : answers_(std::move(answers)) {}

  ProbeResult Probe(std::uint32_t target, int ttl, std::chrono::milliseconds wait) override {
    std::unique_lock lock(mutex_);
    probes.push_back({target, ttl, wait});
    probed_.notify_all();
    released_.wait(lock, [&] { return !hold_; });
    const auto hop = static_cast<std::size_t>(ttl - 1);
    return hop < answers_.size() ? answers_[hop] : ProbeResult{ProbeResult::Kind::kTimedOut};
  }

  void Hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    released_.notify_all();
  }
  // Waits until `count` probes have started.
  void AwaitProbes(std::size_t count) {
    std::unique_lock lock(mutex_);
    probed_.wait(lock, [&] { return probes.size() >= count; });
  }

  struct Sent {
    std::uint32_t target;
    int ttl;
    std::chrono::milliseconds wait;
  };
  std::vector<Sent> probes;

 private:
  std::mutex mutex_;
  std::condition_variable probed_, released_;
  bool hold_ = false;
  std::vector<ProbeResult> answers_;
};

// A prober the run owns while the fake stays the test's to look at; it keeps the fake alive
// for a run that outlives the test's scope.
inline std::unique_ptr<EchoProber> ProberOver(std::shared_ptr<FakeProber> fake) {
  struct Shared final : EchoProber {
    explicit Shared(std::shared_ptr<FakeProber> p) : prober(std::move(p)) {}
    ProbeResult Probe(std::uint32_t target, int ttl, std::chrono::milliseconds wait) override {
      return prober->Probe(target, ttl, wait);
    }
    std::shared_ptr<FakeProber> prober;
  };
  return std::make_unique<Shared>(std::move(fake));
}

inline ProbeResult Reply(std::uint32_t from, std::uint32_t ms, bool fromTarget = false) {
  return {ProbeResult::Kind::kReply, from, ms, fromTarget};
}

// A run's lines and whether it came to its end.
struct CollectedRun {
  std::shared_ptr<TraceOutput> output = std::make_shared<TraceOutput>(
      [this](const std::string& line) { lines.push_back(line); }, [this] { ended = true; });
  std::vector<std::string> lines;
  bool ended = false;
};

// UTF-8 text in GBK, as "IPC.DAT" holds its texts.
inline std::string Utf8ToGbk(const std::string& utf8) {
  const iconv_t converter = iconv_open("GBK", "UTF-8");
  std::string input = utf8, output(utf8.size() * 2 + 4, '\0');
  char* in = input.data();
  char* out = output.data();
  std::size_t inLeft = input.size(), outLeft = output.size();
  iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  output.resize(output.size() - outLeft);
  return output;
}

// The same table as the file "IPC.DAT" holds it.
inline std::vector<std::byte> LocationFile(
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>& ranges) {
  std::vector<std::byte> content;
  std::vector<std::byte> area;
  const auto le32 = [](std::vector<std::byte>& to, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) to.push_back(std::byte(value >> (8 * i) & 0xFF));
  };
  for (const auto& [low, high, utf8] : ranges) {
    const std::string gbk = Utf8ToGbk(utf8);
    le32(area, low);
    le32(area, high);
    area.push_back(std::byte(gbk.size()));
    for (const char c : gbk) area.push_back(std::byte(c));
  }
  le32(content, static_cast<std::uint32_t>(ranges.size()));
  le32(content, static_cast<std::uint32_t>(area.size()));
  content.insert(content.end(), area.begin(), area.end());
  uLongf size = compressBound(content.size());
  std::vector<std::byte> stream(size);
  compress(reinterpret_cast<Bytef*>(stream.data()), &size,
           reinterpret_cast<const Bytef*>(content.data()), content.size());
  stream.resize(size);
  return stream;
}

// The same table loaded, as the program entry hands it to the trace.
inline std::shared_ptr<const LocationTable> Locations(
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>& ranges) {
  return std::make_shared<const LocationTable>(ParseLocationTable(LocationFile(ranges)).table);
}

}  // namespace kest::testing
