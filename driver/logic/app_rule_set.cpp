#include "driver/logic/app_rule_set.h"

#include <algorithm>

#include "driver/logic/rule_matching.h"

namespace pylo {
namespace {

// The NUL-terminated path at `offset`, or nothing when it does not end inside the pool.
std::optional<std::string> PathAt(ByteSpan pool, std::uint32_t offset) {
  if (offset >= pool.size()) return std::nullopt;
  const ByteSpan rest = pool.subspan(offset);
  const auto nul = std::find(rest.begin(), rest.end(), std::byte{0});
  if (nul == rest.end()) return std::nullopt;
  std::string path(static_cast<std::size_t>(nul - rest.begin()), '\0');
  std::transform(rest.begin(), nul, path.begin(), [](std::byte b) { return static_cast<char>(b); });
  return path;
}

}  // namespace

std::shared_ptr<const AppRuleSet> AppRuleSet::FromBlock(ByteSpan block) {
  ByteReader headerReader(block);
  AppRuleSetHeader header{};
  if (!ReadAppRuleSetHeader(headerReader, header)) return nullptr;
  if (header.totalSize < kAppRuleSetHeaderSize || header.totalSize > block.size()) return nullptr;
  const ByteSpan body =
      block.subspan(kAppRuleSetHeaderSize, header.totalSize - kAppRuleSetHeaderSize);
  if (std::uint64_t{header.poolOffset} + header.poolSize > body.size()) return nullptr;
  if (header.rulesOffset > body.size() ||
      header.ruleCount > (body.size() - header.rulesOffset) / kAppRuleSize)
    return nullptr;

  std::shared_ptr<AppRuleSet> set(new AppRuleSet);
  const ByteSpan pool = body.subspan(header.poolOffset, header.poolSize);
  ByteReader poolReader(pool);
  set->values_.resize(pool.size() / 4);
  for (auto& value : set->values_) poolReader.U32(value);

  ByteReader rules(body.subspan(header.rulesOffset));
  set->rules_.resize(header.ruleCount);
  set->paths_.reserve(header.ruleCount);
  for (AppRule& rule : set->rules_) {
    ReadAppRule(rules, rule);
    auto path = PathAt(pool, rule.pathOffset);
    if (!path) return nullptr;
    bool listsInside = true;
    ForEachAppCondition(rule, [&](const MatchSpec& condition) {
      listsInside = listsInside && ListFitsPool(condition, set->values_.size());
    });
    if (!listsInside) return nullptr;
    set->paths_.push_back(std::move(*path));
  }
  return set;
}

bool AppRuleStore::ReplaceAppRules(ByteSpan block) {
  auto set = AppRuleSet::FromBlock(block);
  if (!set) return false;
  current_.Install(std::move(set));
  return true;
}

}  // namespace pylo
