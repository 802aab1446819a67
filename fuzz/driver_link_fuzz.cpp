// The desktop program's side of the control socket, fed replies a daemon could send. Every
// reply passes through the framing check first, as on the socket. Promises checked besides
// staying inside the buffers:
//  - a reply is accepted only with exactly the bytes its count names, no more than asked for;
//  - no operation writes past what it reports (records, event bytes) into the caller's buffers;
//  - counts, records and paths never exceed what the caller's buffers and the request allow.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/link/control_channel.h"
#include "app/link/driver_link.h"

namespace kest {
namespace {

constexpr std::byte kUntouched{0xEE};
constexpr std::uint32_t kSentinelKey = 0xEEEEEEEE;

void Check(bool promise) {
  if (!promise) std::abort();
}

// Answers each call with the next reply message the fuzzer made.
class FuzzChannel final : public ControlChannel {
 public:
  explicit FuzzChannel(FuzzedDataProvider& data) : data_(data) {}
  bool Connect(const std::string&) override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }

  std::optional<std::vector<std::byte>> Call(std::uint32_t, pylo::ByteSpan,
                                             std::uint32_t outputLength) override {
    const auto message = data_.ConsumeBytes<std::uint8_t>(data_.ConsumeIntegral<std::uint16_t>());
    const auto bytes = std::as_bytes(std::span(message));
    auto output = ParseReply(bytes, outputLength);
    if (output) {
      Check(bytes.size() >= 4 && output->size() == bytes.size() - 4);
      Check(output->size() <= outputLength);
      Check(std::equal(output->begin(), output->end(), bytes.begin() + 4));
    }
    return output;
  }

 private:
  FuzzedDataProvider& data_;
};

bool Untouched(pylo::ByteSpan bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == kUntouched; });
}

void Listing(DriverLink& link, FuzzedDataProvider& data) {
  pylo::ConnectionEntry sentinel{};
  sentinel.key = kSentinelKey;
  std::vector<pylo::ConnectionEntry> table(data.ConsumeIntegralInRange<std::size_t>(0, 40),
                                           sentinel);
  const ConnectionQuery query = link.QueryConnections(table);
  Check(query.records <= table.size() && query.records <= query.counts.listed);
  Check(query.countsReceived || query.records == 0);
  for (std::size_t i = query.records; i < table.size(); ++i) Check(table[i].key == kSentinelKey);
}

void Events(DriverLink& link, FuzzedDataProvider& data) {
  std::vector<std::byte> buffer(
      data.ConsumeIntegralInRange<std::size_t>(0, DriverLink::kEventBufferSize), kUntouched);
  const auto count = link.FetchEvents(buffer);
  if (!count) {
    Check(Untouched(buffer));
    return;
  }
  Check(*count <= DriverLink::kMostEventsPerFetch);
  Check(*count * pylo::kFilterEventSize <= buffer.size());
  Check(Untouched(std::span(buffer).subspan(*count * pylo::kFilterEventSize)));
}

void Traffic(DriverLink& link) {
  std::array<std::byte, 64> buffer;
  buffer.fill(kUntouched);
  if (!link.GetTrafficCounters(buffer)) Check(Untouched(buffer));
}

void Path(DriverLink& link, FuzzedDataProvider& data) {
  const std::string path = link.QueryProcessPath(data.ConsumeIntegral<std::uint32_t>());
  Check(path.size() < DriverLink::kProcessPathSize);
  Check(path.find('\0') == std::string::npos);
}

}  // namespace
}  // namespace kest

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  kest::DriverLink link(std::make_unique<kest::FuzzChannel>(data));
  while (data.remaining_bytes() > 0) {
    switch (data.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        kest::Listing(link, data);
        break;
      case 1:
        kest::Events(link, data);
        break;
      case 2:
        kest::Traffic(link);
        break;
      case 3:
        kest::Path(link, data);
        break;
      case 4:
        link.SetFilterMode(data.ConsumeIntegralInRange<std::uint32_t>(0, 3));
        break;
      default: {
        const auto counts = link.QueryConnections();
        kest::Check(counts.countsReceived || counts.counts.listed == 0);
        break;
      }
    }
  }
  return 0;
}
