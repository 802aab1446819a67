// An installed application rule block: validated once, then read by every request verdict.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/logic/app_rule.h"
#include "driver/logic/byte_io.h"
#include "driver/logic/current_set.h"

namespace pylo {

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

 private:
  AppRuleSet() = default;

  std::vector<AppRule> rules_;
  std::vector<std::string> paths_;
  std::vector<std::uint32_t> values_;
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
