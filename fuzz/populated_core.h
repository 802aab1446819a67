// A daemon core with rules of each kind, endpoints of every kind and questions waiting, for
// the targets that drive the control channel.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/logic/control_dispatch.h"

namespace pylo::fuzz {

inline void Require(bool promise) {
  if (!promise) std::abort();
}

// Answers depend only on the key. Keys divisible by 3 have no address; key 4 gives address 28 and
// port 4. State is key % 12, and Abort always reports success.
class FuzzTransport final : public Transport {
 public:
  std::optional<AddressInfo> QueryAddress(std::uint32_t key) override {
    if (key % 3 == 0) return std::nullopt;
    return AddressInfo{key * 7, static_cast<std::uint16_t>(key)};
  }
  std::optional<std::uint32_t> QueryState(std::uint32_t key) override { return key % 12; }
  bool Abort(std::uint32_t) override { return true; }
};

// Resume does nothing, so answering a parked question only touches the event queue.
class Parked final : public ParkedRequest {
 public:
  void Resume(bool) override {}
};

// One rule of each kind, so that uploads and inserts replace real sets.
inline void InstallRules(DriverCore& core) {
  PacketRule packetRule{};
  packetRule.protocol = static_cast<std::uint32_t>(RuleProtocol::kTcp);
  packetRule.action = kActionAsk;
  packetRule.direction = kDirectionInbound | kDirectionOutbound | kRequestConnect;
  packetRule.flags = kRuleFlagLog | kRuleFlagProgramLevel;
  packetRule.ruleId = 7;
  packetRule.localAddress = {static_cast<std::uint8_t>(MatchMode::kList), 1, 0};
  // Room for the header, five 4-byte table counts, one rule and one pool word.
  std::vector<std::byte> packetBlock(kRuleSetHeaderSize + 5 * 4 + kPacketRuleSize + 4);
  ByteWriter packets(packetBlock);
  const std::uint32_t tcpTable = 16;  // after four empty tables
  // The pool is 4 bytes, placed after the TCP table's count and single rule.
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
  // Aborts unless the writer stayed inside the block and the store accepted it, so each target
  // starts from an installed set.
  Require(packets.Ok() && core.packetRules.ReplacePacketRules(packetBlock));

  AppRule appRule{};
  appRule.ruleId = 9;
  appRule.access = kAccessTcp | kAccessUdp | kAccessAsk;
  const char path[] = "prog";
  // sizeof path counts the terminating NUL, so the path takes 5 bytes.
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
inline void Populate(DriverCore& core) {
  InstallRules(core);
  // Transport cycles 0, 1, 2 and isAddress alternates across the twelve keys. Keys 4, 8 and 12 get
  // an image path. The keys that FuzzTransport gives no address are exactly those with transport
  // 0.
  for (std::uint32_t key = 1; key <= 12; ++key) {
    ConnectionEntry entry{};
    SetProcessName(entry, "prog");
    entry.key = key;
    entry.transport = key % 3;
    entry.isAddress = key % 2;
    core.endpoints.AddEntry(
        entry, key % 4 == 0 ? std::optional<std::string>("/usr/bin/prog") : std::nullopt);
  }
  // Three questions, time stamps 0 to 2, each holding a parked request for answers to resume.
  for (int i = 0; i < 3; ++i) {
    auto question = core.events.NewEvent();
    question->record.kind = kEventQuestion;
    question->record.timeStamp = i;
    question->parked = std::make_unique<Parked>();
    core.events.QueueEvent(question);
  }
}

}  // namespace pylo::fuzz
