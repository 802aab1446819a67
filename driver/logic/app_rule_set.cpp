/*
 * Validates an uploaded rule block and turns it into an immutable AppRuleSet. The header bounds
 * the body, the pool is decoded into 32-bit values, each rule is decoded with its NUL-terminated
 * path, and every list condition is checked against the pool. Any failure discards the whole
 * block. Two sorted hash indexes over the enabled rules, one keyed by full path and one by file
 * name, then let lookups use a binary search. AppRuleStore installs a set only when FromBlock
 * succeeds.
 */
#include "driver/logic/app_rule_set.h"

#include <algorithm>

#include "driver/logic/ascii_case.h"
#include "driver/logic/rule_matching.h"

namespace pylo {
namespace {

// The NUL-terminated path at `offset`, or nothing when it does not end inside the pool.
std::optional<std::string> PathAt(ByteSpan pool, std::uint32_t offset) {
  // An offset equal to the pool size is rejected as well, since no NUL could follow it.
  if (offset >= pool.size()) return std::nullopt;
  const ByteSpan rest = pool.subspan(offset);
  const auto nul = std::find(rest.begin(), rest.end(), std::byte{0});
  if (nul == rest.end()) return std::nullopt;
  std::string path(static_cast<std::size_t>(nul - rest.begin()), '\0');
  std::transform(rest.begin(), nul, path.begin(), [](std::byte b) { return static_cast<char>(b); });
  return path;
}

// FNV-1a over the text as if lowered.
std::uint64_t HashIgnoringCase(std::string_view text) {
  // These are the 64-bit FNV offset basis and prime. Each byte is lowered before mixing, so paths
  // equal without ASCII case always hash alike.
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : text)
    hash = (hash ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211u;
  return hash;
}

// A plain function, so it converts to KeyOf just as FileNameOf does.
std::string_view WholePath(std::string_view path) { return path; }

}  // namespace

std::string_view FileNameOf(std::string_view path) {
  // Either separator counts: "C:\\bin/tool.exe" gives "tool.exe". A path that ends in a separator
  // gives an empty name.
  const auto slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::shared_ptr<const AppRuleSet> AppRuleSet::FromBlock(ByteSpan block) {
  ByteReader headerReader(block);
  AppRuleSetHeader header{};
  if (!ReadAppRuleSetHeader(headerReader, header)) return nullptr;
  if (header.totalSize < kAppRuleSetHeaderSize || header.totalSize > block.size()) return nullptr;
  const ByteSpan body =
      block.subspan(kAppRuleSetHeaderSize, header.totalSize - kAppRuleSetHeaderSize);
  // Widened to 64 bits, so that poolOffset + poolSize cannot wrap around and slip past the check.
  if (std::uint64_t{header.poolOffset} + header.poolSize > body.size()) return nullptr;
  // Dividing instead of multiplying avoids overflow. For example, 400 bytes after rulesOffset
  // allow at most 2 rules of 158 bytes.
  if (header.rulesOffset > body.size() ||
      header.ruleCount > (body.size() - header.rulesOffset) / kAppRuleSize)
    return nullptr;

  std::shared_ptr<AppRuleSet> set(new AppRuleSet);
  const ByteSpan pool = body.subspan(header.poolOffset, header.poolSize);
  ByteReader poolReader(pool);
  // One to three trailing pool bytes are not decoded as values. The reads cannot run short,
  // because the vector holds only whole words.
  set->values_.resize(pool.size() / 4);
  for (auto& value : set->values_) poolReader.U32(value);

  ByteReader rules(body.subspan(header.rulesOffset));
  set->rules_.resize(header.ruleCount);
  set->paths_.reserve(header.ruleCount);
  for (AppRule& rule : set->rules_) {
    // This cannot run short: the ruleCount check above leaves 158 bytes for every rule.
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
  // The indexes are built last, once rules_ and paths_ line up entry by entry.
  set->IndexRules();
  return set;
}

void AppRuleSet::IndexRules() {
  byPath_ = BuildIndex(WholePath);
  byName_ = BuildIndex(FileNameOf);
}

AppRuleSet::RuleIndex AppRuleSet::BuildIndex(KeyOf key) const {
  RuleIndex index;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if ((rules_[i].flags & kAppRuleFlagDisabled) == 0)
      index.push_back({HashIgnoringCase(key(paths_[i])), i});
  }
  // Pairs sort by hash and then by index, so rules that share a hash stay in rule order and Lookup
  // returns the earliest one.
  std::sort(index.begin(), index.end());
  return index;
}

std::optional<std::size_t> AppRuleSet::Lookup(const RuleIndex& index, KeyOf key,
                                              std::string_view wanted) const {
  const std::uint64_t hash = HashIgnoringCase(wanted);
  // The pair {hash, 0} sorts before every entry with that hash, so lower_bound lands on the first
  // of them.
  auto it = std::lower_bound(index.begin(), index.end(), KeyedRule{hash, 0});
  // Rules of one hash come in rule order; another key may share the hash.
  for (; it != index.end() && it->hash == hash; ++it) {
    // Two different keys can share a hash, so the full key is compared again.
    if (EqualsIgnoringCase(key(paths_[it->index]), wanted)) return it->index;
  }
  return std::nullopt;
}

std::optional<std::size_t> AppRuleSet::FirstRuleForPath(std::string_view imagePath) const {
  return Lookup(byPath_, WholePath, imagePath);
}

std::optional<std::size_t> AppRuleSet::FirstRuleForName(std::string_view processName) const {
  return Lookup(byName_, FileNameOf, processName);
}

bool AppRuleStore::ReplaceAppRules(ByteSpan block) {
  auto set = AppRuleSet::FromBlock(block);
  if (!set) return false;
  current_.Install(std::move(set));
  return true;
}

}  // namespace pylo
