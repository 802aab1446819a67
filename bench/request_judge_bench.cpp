// Cost of a request verdict when the deciding application rule is the last of N.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "driver/logic/byte_io.h"
#include "driver/logic/event_queue.h"
#include "driver/logic/request_judge.h"

namespace pylo {
namespace {

// Simple TCP rules for /usr/bin/prog0 ... and, last, for /usr/bin/curl.
std::vector<std::byte> AppRules(std::size_t count) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i + 1 < count; ++i) paths.push_back("/usr/bin/prog" + std::to_string(i));
  paths.push_back("/usr/bin/curl");

  std::vector<std::byte> pool;
  std::vector<AppRule> rules;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    AppRule rule{};
    rule.ruleId = static_cast<std::uint32_t>(i + 1);
    rule.pathOffset = static_cast<std::uint32_t>(pool.size());
    rule.access = kAccessTcp;
    rules.push_back(rule);
    for (char c : paths[i]) pool.push_back(static_cast<std::byte>(c));
    pool.push_back(std::byte{0});
  }
  std::vector<std::byte> block(kAppRuleSetHeaderSize + kAppRuleSize * rules.size() + pool.size());
  ByteWriter writer(block);
  writer.U32(static_cast<std::uint32_t>(block.size()));
  writer.U32(1);
  writer.U32(static_cast<std::uint32_t>(rules.size()));
  writer.U32(0);
  writer.U32(static_cast<std::uint32_t>(pool.size()));
  writer.U32(static_cast<std::uint32_t>(kAppRuleSize * rules.size()));
  for (const AppRule& rule : rules) WriteAppRule(writer, rule);
  writer.Bytes(pool);
  return block;
}

void BM_JudgeRequest(benchmark::State& state) {
  const auto ruleCount = static_cast<std::size_t>(state.range(0));
  SteppingClock clock;
  FilterCounters counters;
  FilterModeState mode;
  mode.SetFilterMode(kFilterRules);
  PacketRuleStore packetRules;
  AppRuleStore appRules;
  EventQueue events(clock, counters, packetRules);
  RequestJudge judge(appRules, packetRules, mode, counters, events);
  if (!appRules.ReplaceAppRules(AppRules(ruleCount))) state.SkipWithError("bad block");

  ConnectionEntry entry{};
  SetProcessName(entry, "curl");
  entry.transport = kTransportTcp;
  const Requester requester{entry, std::string_view("/usr/bin/curl")};
  for (auto _ : state) {
    const RequestDecision decision = judge.JudgeRequestLocked(requester, kRequestConnect, 0);
    benchmark::DoNotOptimize(decision);
  }
  if (Read(counters.totalPassed) == 0) state.SkipWithError("the last rule did not decide");
  state.SetComplexityN(static_cast<benchmark::IterationCount>(ruleCount));
}

BENCHMARK(BM_JudgeRequest)
    ->ArgName("rules")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Complexity();

}  // namespace
}  // namespace pylo

BENCHMARK_MAIN();
