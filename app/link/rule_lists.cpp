/*
 * Gives the two rule item types their equality and maps each list condition to the match field
 * that holds it in a packet or application rule. Records compare by their written bytes, and texts
 * and value lists compare directly. PacketListsOf names the lists a protocol uses, and the packet
 * ConditionOf may only be asked for those, since which field holds the remote address depends on
 * the protocol.
 */
#include "app/link/rule_lists.h"

#include <cassert>

#include "driver/logic/byte_io.h"

namespace kest {
namespace {

// The lists of address-only protocols, in pool order.
constexpr PacketList kAddressLists[] = {PacketList::kLocalAddress, PacketList::kRemoteAddress};
// Port protocols use all four lists, in the order of the PacketList enum.
constexpr PacketList kPortLists[] = {PacketList::kLocalAddress, PacketList::kRemoteAddress,
                                     PacketList::kLocalPort, PacketList::kRemotePort};

bool HasPorts(std::uint32_t protocol) {
  return protocol == static_cast<std::uint32_t>(pylo::RuleProtocol::kTcp) ||
         protocol == static_cast<std::uint32_t>(pylo::RuleProtocol::kUdp);
}

// Packed records have no comparison of their own; their bytes do.
std::array<std::byte, pylo::kAppRuleSize> AppRuleBytes(const pylo::AppRule& rule) {
  // Written into a fixed array so that two rules compare equal exactly when their written bytes
  // match.
  std::array<std::byte, pylo::kAppRuleSize> bytes{};
  pylo::ByteWriter writer(bytes);
  pylo::WriteAppRule(writer, rule);
  return bytes;
}

}  // namespace

bool PacketRuleItem::operator==(const PacketRuleItem& other) const {
  // Records compare by their encoded form, and the carried reserved bytes count too, so items
  // differing only there are unequal.
  return pylo::EncodePacketRule(rule) == pylo::EncodePacketRule(other.rule) && name == other.name &&
         description == other.description && lists == other.lists && reserved == other.reserved;
}

bool AppRuleItem::operator==(const AppRuleItem& other) const {
  return AppRuleBytes(rule) == AppRuleBytes(other.rule) && path == other.path &&
         lists == other.lists;
}

std::span<const PacketList> PacketListsOf(std::uint32_t protocol) {
  switch (protocol) {
    case static_cast<std::uint32_t>(pylo::RuleProtocol::kIp):
    case static_cast<std::uint32_t>(pylo::RuleProtocol::kIcmp):
      return kAddressLists;
    case static_cast<std::uint32_t>(pylo::RuleProtocol::kTcp):
    case static_cast<std::uint32_t>(pylo::RuleProtocol::kUdp):
      return kPortLists;
    default:
      // IGMP and unknown protocols get an empty span, so loops over their lists do nothing.
      return {};
  }
}

pylo::MatchSpec& ConditionOf(pylo::PacketRule& rule, PacketList list) {
  switch (list) {
    case PacketList::kLocalAddress:
      return rule.localAddress;
    case PacketList::kRemoteAddress:
      // The remote address moves with the protocol: condition3 for TCP and UDP, condition2 for IP
      // and ICMP, because TCP and UDP use condition2 for the local port.
      return HasPorts(rule.protocol) ? rule.condition3 : rule.condition2;
    case PacketList::kLocalPort:
      assert(HasPorts(rule.protocol));
      return rule.condition2;
    case PacketList::kRemotePort:
      assert(HasPorts(rule.protocol));
      return rule.condition4;
  }
  // Reached only with a value outside the enum; release builds then fall back to the local
  // address.
  assert(false && "unknown packet list");
  return rule.localAddress;
}

pylo::MatchSpec ConditionOf(const pylo::PacketRule& rule, PacketList list) {
  // The copy lets the mutable overload do the mapping; the condition is returned by value.
  pylo::PacketRule copy = rule;
  return ConditionOf(copy, list);
}

pylo::MatchSpec& ConditionOf(pylo::AppRule& rule, AppList list) {
  switch (list) {
    case AppList::kIpLocalAddress:
      return rule.ip.localAddress;
    case AppList::kIpRemoteAddress:
      return rule.ip.remoteAddress;
    case AppList::kTcpLocalAddress:
      return rule.tcp.localAddress;
    case AppList::kTcpRemoteAddress:
      return rule.tcp.remoteAddress;
    case AppList::kTcpLocalPort:
      return rule.tcp.localPort;
    case AppList::kTcpRemotePort:
      return rule.tcp.remotePort;
    case AppList::kUdpLocalAddress:
      return rule.udp.localAddress;
    case AppList::kUdpRemoteAddress:
      return rule.udp.remoteAddress;
    case AppList::kUdpLocalPort:
      return rule.udp.localPort;
    case AppList::kUdpRemotePort:
      return rule.udp.remotePort;
  }
  assert(false && "unknown application list");
  return rule.ip.localAddress;
}

pylo::MatchSpec ConditionOf(const pylo::AppRule& rule, AppList list) {
  pylo::AppRule copy = rule;
  return ConditionOf(copy, list);
}

}  // namespace kest
