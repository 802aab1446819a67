// Saving, loading and uploading the rule lists at 1,000, 3,000 and 10,000 rules of each kind.
// Saving and loading must grow linearly with the rules: Complexity(oN) shows the fit. The
// saves include the atomic replacement (temporary file, fsync, rename) in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/link/rule_files.h"
#include "app/link/rule_upload.h"

namespace kest {
namespace {

// A folder of its own for the files, removed when the program ends.
const std::string& BenchFolder() {
  struct Folder {
    std::string path;
    Folder() {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "kest_rule_bench_XXXXXX").string();
      if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

// Detailed rules with a remote address list of two and, for TCP, a remote port list of one.
std::vector<AppRuleItem> AppRules(std::size_t count) {
  std::vector<AppRuleItem> rules(count);
  for (std::size_t i = 0; i < count; ++i) {
    AppRuleItem& rule = rules[i];
    rule.path = "/usr/lib/programs/program" + std::to_string(i);
    rule.rule.ruleId = static_cast<std::uint32_t>(i + 1);
    rule.rule.access = pylo::kAccessTcp | pylo::kAccessDetailed;
    rule.rule.tcp.kinds = 4;
    rule.rule.tcp.remoteAddress = {1, 2, 0};
    rule.rule.tcp.remotePort = {1, 1, 0};
    rule.Values(AppList::kTcpRemoteAddress) = {static_cast<std::uint32_t>(i), 0x0100000A};
    rule.Values(AppList::kTcpRemotePort) = {0x5000};
  }
  return rules;
}

// IP, TCP and UDP rules in turn, each with a name, a two-line description and a list.
std::vector<PacketRuleItem> PacketRules(std::size_t count) {
  constexpr std::uint32_t kProtocols[] = {0, 3, 4};
  std::vector<PacketRuleItem> rules(count);
  for (std::size_t i = 0; i < count; ++i) {
    PacketRuleItem& rule = rules[i];
    rule.rule.protocol = kProtocols[i % 3];
    rule.rule.ruleId = static_cast<std::uint32_t>(i + 1);
    rule.rule.action = pylo::kActionBlock;
    rule.rule.direction = 3;
    rule.name = "rule " + std::to_string(i);
    rule.description = "first line\r\nsecond line";
    pylo::MatchSpec list{1, 2, 0};
    ConditionOf(rule.rule, PacketList::kRemoteAddress) = list;
    rule.Values(PacketList::kRemoteAddress) = {static_cast<std::uint32_t>(i), 0x0100000A};
  }
  return rules;
}

template <typename Rule>
void Fill(RuleList<Rule>& list, std::vector<Rule> rules) {
  list.AppendAll(std::move(rules));
}

void BM_SaveAppRules(benchmark::State& state) {
  AppRuleList list;
  Fill(list, AppRules(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(SaveAppRules(BenchFolder(), list));
  state.SetComplexityN(state.range(0));
}

void BM_LoadAppRules(benchmark::State& state) {
  AppRuleList source;
  Fill(source, AppRules(static_cast<std::size_t>(state.range(0))));
  if (!SaveAppRules(BenchFolder(), source)) state.SkipWithError("cannot save");
  const std::string path = AppRuleFilePath(BenchFolder());
  for (auto _ : state) {
    AppRuleList list;
    benchmark::DoNotOptimize(LoadAppRuleFile(path, list));
  }
  state.SetComplexityN(state.range(0));
}

void BM_UploadAppRules(benchmark::State& state) {
  AppRuleList list;
  Fill(list, AppRules(static_cast<std::size_t>(state.range(0))));
  const UploadCall upload = [](pylo::ByteSpan block) { return !block.empty(); };
  for (auto _ : state) benchmark::DoNotOptimize(UploadAppRules(list, upload));
  state.SetComplexityN(state.range(0));
}

void BM_SavePacketRules(benchmark::State& state) {
  PacketRuleList list;
  Fill(list, PacketRules(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(SavePacketRules(BenchFolder(), list));
  state.SetComplexityN(state.range(0));
}

void BM_LoadPacketRules(benchmark::State& state) {
  PacketRuleList source;
  Fill(source, PacketRules(static_cast<std::size_t>(state.range(0))));
  if (!SavePacketRules(BenchFolder(), source)) state.SkipWithError("cannot save");
  const std::string path = PacketRuleFilePath(BenchFolder());
  for (auto _ : state) {
    PacketRuleList list;
    benchmark::DoNotOptimize(LoadPacketRuleFile(path, list));
  }
  state.SetComplexityN(state.range(0));
}

void BM_UploadPacketRules(benchmark::State& state) {
  PacketRuleList list;
  Fill(list, PacketRules(static_cast<std::size_t>(state.range(0))));
  const UploadCall upload = [](pylo::ByteSpan block) { return !block.empty(); };
  for (auto _ : state) benchmark::DoNotOptimize(UploadPacketRules(list, upload));
  state.SetComplexityN(state.range(0));
}

#define RULE_COUNTS Arg(1000)->Arg(3000)->Arg(10000)->Complexity(benchmark::oN)
BENCHMARK(BM_SaveAppRules)->RULE_COUNTS;
BENCHMARK(BM_LoadAppRules)->RULE_COUNTS;
BENCHMARK(BM_UploadAppRules)->RULE_COUNTS;
BENCHMARK(BM_SavePacketRules)->RULE_COUNTS;
BENCHMARK(BM_LoadPacketRules)->RULE_COUNTS;
BENCHMARK(BM_UploadPacketRules)->RULE_COUNTS;

}  // namespace
}  // namespace kest

BENCHMARK_MAIN();
