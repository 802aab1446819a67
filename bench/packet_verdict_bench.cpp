// Cost of the verdict on one frame, by the number of rules scanned, with and without a rule
// that logs. Reports ns per packet, the per-rule slope, and heap allocations per packet.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "driver/logic/byte_io.h"
#include "driver/logic/event_queue.h"
#include "driver/logic/packet_inspection.h"
#include "driver/logic/packet_judge.h"
#include "driver/logic/packet_rule_store.h"

namespace {

std::atomic<std::uint64_t> gAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pylo {
namespace {

using Bytes = std::vector<std::byte>;

void Put32(Bytes& out, std::size_t at, std::uint32_t value) {
  StoreLe<std::uint32_t>(out, at, value);
}

// A rule that never matches the benchmark's frame: its remote address differs.
PacketRule Rule(RuleProtocol protocol, std::uint32_t id, std::uint32_t action, bool log,
                std::uint32_t remoteAddress) {
  PacketRule rule{};
  rule.protocol = static_cast<std::uint32_t>(protocol);
  rule.action = action;
  rule.direction = kDirectionInbound | kDirectionOutbound;
  rule.flags = log ? std::uint32_t{kRuleFlagLog} : 0u;
  rule.ruleId = id;
  if (protocol == RuleProtocol::kIp)
    rule.condition2 = {0, remoteAddress, 0};
  else
    rule.condition3 = {0, remoteAddress, 0};
  return rule;
}

// Half the rules in the IP table, half in the TCP table, the TCP table's last one matching.
Bytes RuleBlock(std::size_t ruleCount, bool logging) {
  std::vector<PacketRule> ip, tcp;
  const std::uint32_t other = 0x09090909, peer = 0x0200000A;  // 9.9.9.9 and 10.0.0.2
  for (std::size_t i = 0; i < ruleCount / 2; ++i)
    ip.push_back(Rule(RuleProtocol::kIp, 1000 + i, kActionBlock, false, other));
  for (std::size_t i = 0; ruleCount > 0 && i + 1 < ruleCount - ruleCount / 2; ++i)
    tcp.push_back(Rule(RuleProtocol::kTcp, 2000 + i, kActionBlock, false, other));
  if (ruleCount > 0) tcp.push_back(Rule(RuleProtocol::kTcp, 1, kActionPass, logging, peer));

  Bytes block(36 + 4 * 5 + 100 * (ip.size() + tcp.size()));
  ByteWriter writer(MutableByteSpan(block).subspan(36));
  std::uint32_t offsets[5] = {};
  const std::vector<PacketRule> empty;
  const std::vector<PacketRule>* tables[5] = {&ip, &tcp, &empty, &empty, &empty};
  for (int t = 0; t < 5; ++t) {
    offsets[t] = static_cast<std::uint32_t>(writer.Position());
    writer.U32(static_cast<std::uint32_t>(tables[t]->size()));
    for (const PacketRule& rule : *tables[t]) WritePacketRule(writer, rule);
  }
  Put32(block, 0, static_cast<std::uint32_t>(block.size()));
  Put32(block, 8, offsets[1]);   // TCP
  Put32(block, 12, offsets[2]);  // UDP
  Put32(block, 16, offsets[0]);  // IP
  Put32(block, 20, offsets[3]);  // ICMP
  Put32(block, 24, offsets[4]);  // IGMP
  Put32(block, 32, static_cast<std::uint32_t>(writer.Position()));
  return block;
}

// An inbound TCP segment from 10.0.0.2:40000 to 10.0.0.1:80 with 1000 bytes of payload.
Bytes TcpFrame() {
  Bytes frame(14 + 20 + 20 + 1000);
  frame[12] = std::byte{0x08};
  frame[14] = std::byte{0x45};
  frame[14 + 9] = std::byte{6};
  const std::uint8_t addresses[] = {10, 0, 0, 2, 10, 0, 0, 1};
  for (int i = 0; i < 8; ++i) frame[14 + 12 + i] = std::byte{addresses[i]};
  frame[34] = std::byte{0x9C};
  frame[35] = std::byte{0x40};
  frame[37] = std::byte{80};
  frame[34 + 13] = std::byte{0x10};
  return frame;
}

void BM_InspectFrame(benchmark::State& state) {
  const auto ruleCount = static_cast<std::size_t>(state.range(0));
  const bool logging = state.range(1) != 0;
  SteppingClock clock;
  FilterCounters counters;
  FilterModeState mode;
  mode.SetFilterMode(kFilterRules);
  PacketRuleStore rules;
  EventQueue events(clock, counters, rules);
  PacketJudge judge(rules, mode, counters, events);
  PacketInspector inspector(judge);
  if (!rules.ReplacePacketRules(RuleBlock(ruleCount, logging))) state.SkipWithError("bad block");
  const Bytes frame = TcpFrame();
  Bytes fetched(8192);

  const std::uint64_t allocationsBefore = gAllocations.load();
  std::size_t sinceFetch = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(inspector.InspectFrame(frame, static_cast<std::uint32_t>(frame.size()),
                                                    PacketDirection::kReceived));
    // The desktop program drains the queue; without it a logging rule stops queueing at 200.
    if (logging && ++sinceFetch == 37) {
      events.FetchEvents(fetched);
      sinceFetch = 0;
    }
  }
  const double allocations = static_cast<double>(gAllocations.load() - allocationsBefore);
  state.counters["allocs_per_packet"] =
      benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
  state.SetComplexityN(static_cast<benchmark::IterationCount>(ruleCount));
}

// No rules at all: the fixed cost of a frame. The fits below give the cost per rule scanned.
BENCHMARK(BM_InspectFrame)->ArgNames({"rules", "log"})->Args({0, 0});
BENCHMARK(BM_InspectFrame)
    ->ArgNames({"rules", "log"})
    ->ArgsProduct({{10, 100, 1000}, {0}})
    ->Complexity(benchmark::oN);
BENCHMARK(BM_InspectFrame)
    ->ArgNames({"rules", "log"})
    ->ArgsProduct({{10, 100, 1000}, {1}})
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace pylo

BENCHMARK_MAIN();
