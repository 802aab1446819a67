// The desktop program's two ordered rule lists. Each rule owns its texts and value lists; the
// offset form with its pool exists only where rule files and upload blocks are read or written.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "driver/logic/app_rule.h"
#include "driver/logic/packet_rule.h"

namespace kest {

// The list conditions of a packet rule, in the order the pool places them.
enum class PacketList : std::size_t { kLocalAddress, kRemoteAddress, kLocalPort, kRemotePort };
inline constexpr std::size_t kPacketListCount = 4;

// The list conditions of an application rule, in the order the pool places them.
enum class AppList : std::size_t {
  kIpLocalAddress,
  kIpRemoteAddress,
  kTcpLocalAddress,
  kTcpRemoteAddress,
  kTcpLocalPort,
  kTcpRemotePort,
  kUdpLocalAddress,
  kUdpRemoteAddress,
  kUdpLocalPort,
  kUdpRemotePort,
};
inline constexpr std::size_t kAppListCount = 10;

// A packet rule as the list holds it. A condition that the rule's protocol uses and whose Mode
// is 1 takes its values from `lists`: their number is the stored count (First), and the
// record's Second and TextOffset mean nothing in memory.
struct PacketRuleItem {
  pylo::PacketRule rule{};
  std::string name;         // shown in the rule list
  std::string description;  // lines joined by CR LF, shown under the list
  std::array<std::vector<std::uint32_t>, kPacketListCount> lists;  // indexed by PacketList
  std::array<std::uint8_t, 4> reserved{};  // the stored record's last four bytes, carried along

  std::vector<std::uint32_t>& Values(PacketList list) { return lists[Index(list)]; }
  const std::vector<std::uint32_t>& Values(PacketList list) const { return lists[Index(list)]; }
  bool operator==(const PacketRuleItem& other) const;

 private:
  static std::size_t Index(PacketList list) { return static_cast<std::size_t>(list); }
};

// An application rule as the list holds it; `lists` as for packet rules, and PathOffset
// means nothing in memory.
struct AppRuleItem {
  pylo::AppRule rule{};
  std::string path;  // the program's full path, compared exactly
  std::array<std::vector<std::uint32_t>, kAppListCount> lists;  // indexed by AppList

  std::vector<std::uint32_t>& Values(AppList list) { return lists[Index(list)]; }
  const std::vector<std::uint32_t>& Values(AppList list) const { return lists[Index(list)]; }
  bool operator==(const AppRuleItem& other) const;

 private:
  static std::size_t Index(AppList list) { return static_cast<std::size_t>(list); }
};

// The list conditions that `protocol` uses, in pool order: local and remote address for IP
// and ICMP, all four for TCP and UDP, none for IGMP and unknown protocols.
std::span<const PacketList> PacketListsOf(std::uint32_t protocol);
// The condition behind `list` for a rule of the rule's own protocol (TCP and UDP keep the
// remote address at 46, IP and ICMP at 37). Only for lists that PacketListsOf names.
pylo::MatchSpec& ConditionOf(pylo::PacketRule& rule, PacketList list);
pylo::MatchSpec ConditionOf(const pylo::PacketRule& rule, PacketList list);

inline constexpr std::array<AppList, kAppListCount> kAppLists = {
    AppList::kIpLocalAddress,   AppList::kIpRemoteAddress,  AppList::kTcpLocalAddress,
    AppList::kTcpRemoteAddress, AppList::kTcpLocalPort,     AppList::kTcpRemotePort,
    AppList::kUdpLocalAddress,  AppList::kUdpRemoteAddress, AppList::kUdpLocalPort,
    AppList::kUdpRemotePort};
pylo::MatchSpec& ConditionOf(pylo::AppRule& rule, AppList list);
pylo::MatchSpec ConditionOf(const pylo::AppRule& rule, AppList list);

// An ordered rule list owned by the main thread and read by the prompt thread. Every change
// holds the exclusive lock and every read the shared one, so a read never overlaps a change.
// The functions handed to Visit and Change run under the lock and must not call back into the
// list.
template <typename Rule>
class RuleList {
 public:
  RuleList() = default;
  RuleList(const RuleList&) = delete;
  RuleList& operator=(const RuleList&) = delete;

  template <typename Read>
  auto Visit(Read&& read) const {
    std::shared_lock lock(mutex_);
    return std::forward<Read>(read)(std::as_const(rules_));
  }

  template <typename Edit>
  auto Change(Edit&& edit) {
    std::unique_lock lock(mutex_);
    generation_.fetch_add(1, std::memory_order_relaxed);
    return std::forward<Edit>(edit)(rules_);
  }

  std::vector<Rule> Snapshot() const {
    return Visit([](const std::vector<Rule>& rules) { return rules; });
  }
  std::size_t Size() const {
    return Visit([](const std::vector<Rule>& rules) { return rules.size(); });
  }
  void Append(Rule rule) {
    Change([&](std::vector<Rule>& rules) { rules.push_back(std::move(rule)); });
  }
  void AppendAll(std::vector<Rule> more) {
    Change([&](std::vector<Rule>& rules) {
      rules.insert(rules.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
    });
  }
  // The exit's freeing of every rule.
  void Clear() {
    Change([](std::vector<Rule>& rules) { rules.clear(); });
  }

  // Grows with every Change, so that a saver can tell whether the list moved since it looked.
  std::uint64_t Generation() const { return generation_.load(std::memory_order_relaxed); }

 private:
  mutable std::shared_mutex mutex_;
  std::vector<Rule> rules_;
  std::atomic<std::uint64_t> generation_{0};
};

using PacketRuleList = RuleList<PacketRuleItem>;
using AppRuleList = RuleList<AppRuleItem>;

}  // namespace kest
