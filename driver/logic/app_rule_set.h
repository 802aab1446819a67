// An installed application rule block: validated once, then read by every request verdict.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/logic/app_rule.h"
#include "driver/logic/byte_io.h"
#include "driver/logic/current_set.h"

namespace pylo {

// The file name part of a rule's path; rules written on either system may use either separator.
std::string_view FileNameOf(std::string_view path);

class AppRuleSet {
 public:
  // Checks that the rules, the pool, every path with its NUL and every list condition lie
  // inside the block; a bad block gives nothing.
  static std::shared_ptr<const AppRuleSet> FromBlock(ByteSpan block);

  std::span<const AppRule> Rules() const { return rules_; }
  // The program path of the rule at `index`, without its NUL.
  std::string_view PathOf(std::size_t index) const { return paths_[index]; }
  // The pool read as 32-bit values, which list conditions index.
  std::span<const std::uint32_t> Values() const { return values_; }

  // The first enabled rule whose path is `imagePath`, ASCII case ignored.
  std::optional<std::size_t> FirstRuleForPath(std::string_view imagePath) const;
  // The first enabled rule whose path's file name is `processName`, ASCII case ignored.
  std::optional<std::size_t> FirstRuleForName(std::string_view processName) const;

 private:
  AppRuleSet() = default;
  // Every request looks its program up: the enabled rules by a hash of their key that ignores
  // ASCII case, sorted by hash and then by rule, for a binary search.
  struct KeyedRule {
    std::uint64_t hash;
    std::size_t index;
    auto operator<=>(const KeyedRule&) const = default;
  };
  using RuleIndex = std::vector<KeyedRule>;
  using KeyOf = std::string_view (*)(std::string_view path);
  RuleIndex BuildIndex(KeyOf key) const;
  std::optional<std::size_t> Lookup(const RuleIndex& index, KeyOf key,
                                    std::string_view wanted) const;
  void IndexRules();

  std::vector<AppRule> rules_;
  std::vector<std::string> paths_;
  std::vector<std::uint32_t> values_;
  RuleIndex byPath_;
  RuleIndex byName_;
};

class AppRuleStore {
 public:
  std::shared_ptr<const AppRuleSet> Acquire() const { return current_.Acquire(); }
  // Installs a copy of an uploaded block; a bad block is ignored and the current set stays.
  bool ReplaceAppRules(ByteSpan block);
  void Clear() { current_.Install(nullptr); }

 private:
  CurrentSet<AppRuleSet> current_;
};

}  // namespace pylo
