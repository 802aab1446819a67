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

// One rule of each kind, so that uploads and inserts replace real sets.
void InstallRules(DriverCore& core) {
  PacketRule packetRule{};
  packetRule.protocol = static_cast<std::uint32_t>(RuleProtocol::kTcp);
  packetRule.action = kActionAsk;
  packetRule.direction = kDirectionInbound | kDirectionOutbound | kRequestConnect;
  packetRule.flags = kRuleFlagLog | kRuleFlagProgramLevel;
  packetRule.ruleId = 7;
  packetRule.localAddress = {static_cast<std::uint8_t>(MatchMode::kList), 1, 0};
  std::vector<std::byte> packetBlock(kRuleSetHeaderSize + 5 * 4 + kPacketRuleSize + 4);
  ByteWriter packets(packetBlock);
  const std::uint32_t tcpTable = 16;  // after four empty tables
  const std::uint32_t header[] = {static_cast<std::uint32_t>(packetBlock.size()),
                                  1,
                                  tcpTable,
                                  0,
                                  0,
                                  4,
                                  8,
                                  4,
                                  tcpTable + 4 + kPacketRuleSize};
  for (const std::uint32_t field : header) packets.U32(field);
  for (int table = 0; table < 4; ++table) packets.U32(0);
  packets.U32(1);
  WritePacketRule(packets, packetRule);
  packets.U32(0x0100007F);
  Require(packets.Ok() && core.packetRules.ReplacePacketRules(packetBlock));

  AppRule appRule{};
  appRule.ruleId = 9;
  appRule.access = kAccessTcp | kAccessUdp | kAccessAsk;
  const char path[] = "prog";
  std::vector<std::byte> appBlock(kAppRuleSetHeaderSize + kAppRuleSize + sizeof path);
  ByteWriter apps(appBlock);
  const std::uint32_t appHeader[] = {
      static_cast<std::uint32_t>(appBlock.size()), 1, 1, 0, sizeof path, kAppRuleSize};
  for (const std::uint32_t field : appHeader) apps.U32(field);
  WriteAppRule(apps, appRule);
  apps.Chars(path);
  Require(apps.Ok() && core.appRules.ReplaceAppRules(appBlock));
}

// Endpoints of every kind, some with image paths, and a few questions waiting.
void Populate(DriverCore& core) {
  InstallRules(core);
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
