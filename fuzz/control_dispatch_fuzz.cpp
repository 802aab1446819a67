// Every control code with random inputs and output lengths, against a daemon that has rules,
// questions and endpoints. Promises checked besides staying inside the buffers:
//  - no answer is longer than the output length the caller gave;
//  - listings and event fetches lead with the count of the whole records that follow.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/logic/control_dispatch.h"

namespace pylo {
namespace {

class FuzzClock final : public Clock {
 public:
  std::int64_t LocalFileTime() override { return now_++; }

 private:
  std::int64_t now_ = 1;
};

class FuzzTransport final : public Transport {
 public:
  std::optional<AddressInfo> QueryAddress(std::uint32_t key) override {
    if (key % 3 == 0) return std::nullopt;
    return AddressInfo{key * 7, static_cast<std::uint16_t>(key)};
  }
  std::optional<std::uint32_t> QueryState(std::uint32_t key) override { return key % 12; }
  bool Abort(std::uint32_t) override { return true; }
};

class Parked final : public ParkedRequest {
 public:
  void Resume(bool) override {}
};

constexpr std::uint32_t kCodes[] = {
    kIoctlGetStatistics,
    kIoctlGetTraffic,
    kIoctlGetVersion,
    kIoctlGetCounts,
    kIoctlListConnections,
    kIoctlGetImagePath,
    kIoctlGetMode,
    kIoctlSetMode,
    kIoctlSetPacketRules,
    kIoctlInsertPacketRule,
    kIoctlSetAppRules,
    kIoctlGetEvents,
    kIoctlAnswer,
    kIoctlAnswerAll,
    kIoctlAbortConnection,
    kIoctlListAll,
    0x12225C,  // function 0x897: unknown
};

void Require(bool promise) {
  if (!promise) std::abort();
}

// Endpoints of every kind, some with image paths, and a few questions waiting.
void Populate(DriverCore& core) {
  for (std::uint32_t key = 1; key <= 12; ++key) {
    ConnectionEntry entry{};
    SetProcessName(entry, "prog");
    entry.key = key;
    entry.transport = key % 3;
    entry.isAddress = key % 2;
    core.endpoints.AddEntry(
        entry, key % 4 == 0 ? std::optional<std::string>("/usr/bin/prog") : std::nullopt);
  }
  for (int i = 0; i < 3; ++i) {
    auto question = core.events.NewEvent();
    question->record.kind = kEventQuestion;
    question->record.timeStamp = i;
    question->parked = std::make_unique<Parked>();
    core.events.QueueEvent(question);
  }
}

}  // namespace
}  // namespace pylo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pylo;
  FuzzedDataProvider input(data, size);
  FuzzClock clock;
  FuzzTransport transport;
  DriverCore core(clock, transport);
  Populate(core);
  while (input.remaining_bytes() > 0) {
    const std::uint32_t code = input.ConsumeBool() ? input.PickValueInArray(kCodes)
                                                   : input.ConsumeIntegral<std::uint32_t>();
    const auto outputLength = input.ConsumeBool()
                                  ? input.ConsumeIntegralInRange<std::uint32_t>(0, 2048)
                                  : input.ConsumeIntegral<std::uint32_t>();
    const auto raw =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 1024));
    std::vector<std::byte> bytes(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) bytes[i] = std::byte{raw[i]};

    const auto out = DispatchControl(core, code, bytes, outputLength);
    Require(out.size() <= outputLength);
    if ((code == kIoctlListAll || code == kIoctlListConnections) && !out.empty()) {
      Require(*LoadLe<std::uint32_t>(out, 0) == out.size() - 4);
      Require((out.size() - 4) % kConnectionEntrySize == 0);
    }
    if (code == kIoctlGetEvents && !out.empty())
      Require(*LoadLe<std::uint32_t>(out, 0) == out.size() - 4 &&
              (out.size() - 4) % kFilterEventSize == 0);
  }
  return 0;
}
