// Every control code with random inputs and output lengths, against a daemon that has rules,
// questions and endpoints. Promises checked besides staying inside the buffers:
//  - no answer is longer than the output length the caller gave;
//  - listings and event fetches lead with the count of the whole records that follow.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/logic/control_dispatch.h"
#include "fuzz/populated_core.h"

namespace pylo {
namespace {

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

}  // namespace
}  // namespace pylo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pylo;
  using namespace pylo::fuzz;
  FuzzedDataProvider input(data, size);
  SteppingClock clock;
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
