// Random rule blocks, inserts, frames, fetches and answers through the packet verdict path.
// Besides staying inside its buffers, the path must keep these promises:
//  - an installed block reads back from its own encoding unchanged;
//  - a refused upload or insert leaves the current set in place;
//  - mode 0 passes every frame, block-all drops every IPv4 frame;
//  - a fetch returns its leading count plus whole records, never more than it was given.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/logic/event_queue.h"
#include "driver/logic/packet_inspection.h"
#include "driver/logic/packet_judge.h"
#include "driver/logic/packet_rule_store.h"

namespace pylo {
namespace {

// Aborts when a promise fails, so libFuzzer reports the input that broke it as a crash.
void Require(bool promise) {
  if (!promise) std::abort();
}

// Chooses a length from 0 to most, then takes that many bytes. Near the end of the input
// ConsumeBytes gives back fewer, so the result can be shorter than the length chosen.
std::vector<std::byte> TakeBytes(FuzzedDataProvider& input, std::size_t most) {
  const auto raw =
      input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, most));
  std::vector<std::byte> bytes(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) bytes[i] = std::byte{raw[i]};
  return bytes;
}

// Each later member is built from members declared above it. Members are constructed in
// declaration order, so moving a line above what it uses would pass an unconstructed object.
struct Filter {
  SteppingClock clock;
  FilterModeState mode;
  FilterCounters counters;
  PacketRuleStore rules;
  EventQueue events{clock, counters, rules};
  PacketJudge judge{rules, mode, counters, events};
  PacketInspector inspector{judge};
};

// Remembers what Acquire returned before the upload. A refused block must leave Acquire returning
// that same value. An accepted one must survive a round trip: encode, rebuild, encode again, byte
// for byte equal.
void Upload(Filter& filter, FuzzedDataProvider& input) {
  const auto before = filter.rules.Acquire();
  const auto block = TakeBytes(input, 4096);
  if (!filter.rules.ReplacePacketRules(block)) {
    Require(filter.rules.Acquire() == before);
    return;
  }
  const auto installed = filter.rules.Acquire();
  const auto encoded = installed->Encode();
  const auto again = PacketRuleSet::FromBlock(encoded);
  Require(again && again->Encode() == encoded);
}

// A block laid out correctly from random rules, so that verdicts scan real tables.
void UploadLaidOut(Filter& filter, FuzzedDataProvider& input) {
  std::vector<std::byte> body;
  // Table offsets count from the end of the header, since the header is put in front of the body
  // afterwards.
  std::uint32_t offsets[kRuleProtocolCount] = {};
  // Each table is a 4-byte count followed by that many rules. With counts 2 then 0, table 0 sits
  // at 0 and takes 4 + 2 * kPacketRuleSize bytes, and table 1 starts right after it.
  for (std::size_t table = 0; table < kRuleProtocolCount; ++table) {
    offsets[table] = static_cast<std::uint32_t>(body.size());
    const auto count = input.ConsumeIntegralInRange<std::uint32_t>(0, 4);
    body.resize(body.size() + 4 + kPacketRuleSize * count);
    StoreLe<std::uint32_t>(body, offsets[table], count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = offsets[table] + 4 + kPacketRuleSize * i;
      // A short read leaves the rest of the rule as the zeros from resize.
      const auto rule = input.ConsumeBytes<std::uint8_t>(kPacketRuleSize);
      for (std::size_t b = 0; b < rule.size(); ++b) body[at + b] = std::byte{rule[b]};
      // Sometimes writes the table index over the rule's first four bytes, so some rules carry a
      // first field equal to the table that holds them.
      if (input.ConsumeBool()) StoreLe<std::uint32_t>(body, at, static_cast<std::uint32_t>(table));
    }
  }
  const auto poolOffset = static_cast<std::uint32_t>(body.size());
  // The pool follows the last table, zero-filled, 0 to 32 bytes in steps of 4.
  const auto poolSize = input.ConsumeIntegralInRange<std::uint32_t>(0, 8) * 4;
  body.resize(body.size() + poolSize);
  std::vector<std::byte> block(kRuleSetHeaderSize);
  block.insert(block.end(), body.begin(), body.end());
  // Total size and a zero word, then the body's table offsets in the order 3, 4, 0, 1, 2, then the
  // pool size and its offset.
  const std::uint32_t header[] = {static_cast<std::uint32_t>(block.size()),
                                  0,
                                  offsets[3],
                                  offsets[4],
                                  offsets[0],
                                  offsets[1],
                                  offsets[2],
                                  poolSize,
                                  poolOffset};
  // Fills the first 36 bytes, so kRuleSetHeaderSize must be at least nine words.
  for (std::size_t i = 0; i < 9; ++i) StoreLe<std::uint32_t>(block, 4 * i, header[i]);
  const auto before = filter.rules.Acquire();
  // Only a refusal is checked here; an accepted block is left for the Judge steps to scan.
  if (!filter.rules.ReplacePacketRules(block)) Require(filter.rules.Acquire() == before);
}

void Insert(Filter& filter, FuzzedDataProvider& input) {
  const auto before = filter.rules.Acquire();
  const auto beforeId = input.ConsumeIntegral<std::uint32_t>();
  const auto ruleBytes = TakeBytes(input, kPacketRuleSize);
  // Short or unreadable rule bytes decode to nothing, and then no insert is tried.
  auto rule = DecodePacketRule(ruleBytes);
  if (!rule) return;
  std::vector<std::uint32_t> values(input.ConsumeIntegralInRange<std::size_t>(0, 16));
  for (auto& value : values) value = input.ConsumeIntegral<std::uint32_t>();
  if (!filter.rules.InsertPacketRule(beforeId, *rule, values)) {
    Require(filter.rules.Acquire() == before);
    return;
  }
  const auto after = filter.rules.Acquire();
  // An accepted insert adds exactly one rule and its values. With 3 values, the pool grows by 3
  // and the total size by kPacketRuleSize + 12.
  Require(after->Pool().size() == before->Pool().size() + values.size());
  Require(after->TotalSize() == before->TotalSize() + kPacketRuleSize + 4 * values.size());
}

void Judge(Filter& filter, FuzzedDataProvider& input) {
  auto frame = TakeBytes(input, 96);
  // Bytes 12 and 13 are the Ethernet type field, and 0x0800 marks IPv4. Frames under 14 bytes
  // never get it.
  if (input.ConsumeBool() && frame.size() >= 14) {
    frame[12] = std::byte{0x08};  // mostly IPv4, so the verdict is reached
    frame[13] = std::byte{0x00};
  }
  const auto direction = input.ConsumeBool() ? PacketDirection::kSent : PacketDirection::kReceived;
  // The frame may be a prefix of a longer one.
  const auto length = static_cast<std::uint32_t>(frame.size()) +
                      input.ConsumeIntegralInRange<std::uint32_t>(0, 2000);
  const bool pass = filter.inspector.InspectFrame(frame, length, direction);
  // Recomputed from the frame itself, because random bytes can carry 0x0800 without being forced
  // to.
  const bool ipv4 = frame.size() >= 14 && frame[12] == std::byte{0x08} && frame[13] == std::byte{0};
  if (filter.mode.BlockAll() && ipv4) Require(!pass);
  // The check covers every mode other than kFilterRules, not just mode 0.
  if (!filter.mode.BlockAll() && filter.mode.FilterMode() != kFilterRules) Require(pass);
}

void Fetch(Filter& filter, FuzzedDataProvider& input) {
  std::vector<std::byte> out(input.ConsumeIntegralInRange<std::size_t>(0, 1200));
  const std::size_t returned = filter.events.FetchEvents(out);
  // Buffers under 4 bytes have no room for the count word, so nothing may come back.
  Require(returned <= out.size());
  if (out.size() < 4) return Require(returned == 0);
  const auto count = *LoadLe<std::uint32_t>(out, 0);
  // The leading word is a byte count of whole records. Two records give count = 2 *
  // kFilterEventSize and a return of 4 + count.
  Require(returned == 4 + count && count % kFilterEventSize == 0);
}

void Answer(Filter& filter, FuzzedDataProvider& input) {
  const auto bytes = TakeBytes(input, kFilterEventSize);
  // Bytes that do not decode as an event skip the single answer, but answering all queries can
  // still happen.
  if (const auto answer = DecodeFilterEvent(bytes)) filter.events.AnswerQuery(*answer);
  if (input.ConsumeBool()) filter.events.AnswerAllQueries();
}

}  // namespace
}  // namespace pylo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // A fresh filter per input keeps runs independent. Starting in kFilterRules makes verdicts
  // consult the rules from the first frame.
  pylo::Filter filter;
  filter.mode.SetFilterMode(pylo::kFilterRules);
  while (input.remaining_bytes() > 0) {
    // While bytes remain, this choice consumes at least one of them, so the loop always ends.
    switch (input.ConsumeIntegralInRange<int>(0, 6)) {
      case 0:
        pylo::Upload(filter, input);
        break;
      case 1:
        pylo::Insert(filter, input);
        break;
      case 2:
        pylo::Judge(filter, input);
        break;
      case 3:
        // Any mode from 0 to 3, so later Judge steps meet each mode.
        filter.mode.SetFilterMode(input.ConsumeIntegralInRange<std::uint32_t>(0, 3));
        break;
      case 4:
        pylo::Fetch(filter, input);
        break;
      case 5:
        pylo::Answer(filter, input);
        break;
      case 6:
        pylo::UploadLaidOut(filter, input);
        break;
    }
  }
  return 0;
}
