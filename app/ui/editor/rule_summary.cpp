/*
 * Builds the editor's rule description from a snapshot of its controls. An application rule gives
 * one short sentence from its name and action. A packet rule goes through PacketSummary, which
 * chains the protocol, the rule object, the checked conditions and the action. It then appends the
 * address, port and ICMP parts only where the protocol and the page modes make them apply.
 */
#include "app/ui/editor/rule_summary.h"

namespace kest {
namespace {

constexpr char kLineBreak[] = "\r\n";
constexpr std::uint32_t kIcmp = 1;
constexpr std::uint32_t kIgmp = 2;
constexpr std::uint32_t kTcp = 3;
constexpr std::uint32_t kUdp = 4;

std::string Bracketed(const std::string& text) { return "[" + text + "]"; }

// The first checked of the three options wins, in this order. None checked gives an empty object.
std::string RuleObject(const RuleSummaryState& state) {
  if (state.allPrograms.checked) return state.allPrograms.caption;
  if (state.oneProgram.checked) return state.program + "访问网络";
  if (state.wholeSystem.checked) return state.wholeSystem.caption;
  return {};
}

std::string RemoteAddress(const AddressSectionText& section) {
  switch (section.mode) {
    case AddressMode::kSingle:
      return Bracketed(section.first);
    case AddressMode::kSubnet:
      return "子网" + Bracketed(section.first) + "掩码" + Bracketed(section.second);
    case AddressMode::kList: {
      std::string text;
      for (const std::string& item : section.items) {
        // Remote list items are separated by commas, while port lists below put their brackets
        // side by side with no separator.
        if (!text.empty()) text += ",";
        text += Bracketed(item);
      }
      return text;
    }
    case AddressMode::kRange:
      return "从" + Bracketed(section.first) + "到" + Bracketed(section.second);
    case AddressMode::kAll:
      break;
  }
  return {};
}

std::string Ports(const PortSectionText& section) {
  switch (section.mode) {
    case PortMode::kSingle:
      return Bracketed(section.start);
    case PortMode::kRange:
      return "从" + Bracketed(section.start) + "到" + Bracketed(section.end);
    case PortMode::kList: {
      std::string text;
      for (const std::string& item : section.items) text += Bracketed(item);
      return text;
    }
    case PortMode::kAll:
      break;
  }
  return {};
}

std::string Icmp(const RuleSummaryState& state) {
  // If both all boxes are set, nothing is added. Otherwise each unset all box adds its own line of
  // bracketed items.
  if (state.allTypes && state.allCodes) return {};
  std::string text;
  if (!state.allTypes) {
    text += std::string(kLineBreak) + "ICMP类型:";
    for (const std::string& type : state.checkedTypes) text += Bracketed(type);
  }
  if (!state.allCodes) {
    text += std::string(kLineBreak) + "ICMP代码:";
    for (const std::string& code : state.checkedCodes) text += Bracketed(code);
  }
  return text;
}

std::string PacketSummary(const RuleSummaryState& state) {
  // Ports apply only to TCP (3) and UDP (4), and the address parts below are skipped for IGMP (2).
  const bool hasPorts = state.protocol == kTcp || state.protocol == kUdp;
  std::string text =
      "使用" + state.protocolText + "协议," + RuleObject(state) + "," + kLineBreak + "当";
  for (const CaptionBox& condition : state.conditions) {
    if (condition.checked && condition.shown) text += Bracketed(condition.caption);
  }
  text += std::string("时") + kLineBreak + state.action;
  // The joining word follows when either box is checked, but each caption is added only when its
  // box is also shown.
  if (state.log.checked || state.alarm.checked) {
    text += ",并且";
    if (state.log.checked && state.log.shown) text += state.log.caption;
    if (state.alarm.checked && state.alarm.shown) text += state.alarm.caption;
  }
  if (state.remoteAddress.mode != AddressMode::kAll && state.protocol != kIgmp) {
    text += ",远程地址为" + RemoteAddress(state.remoteAddress);
  }
  if (hasPorts && state.remotePort.mode != PortMode::kAll) {
    text += kLineBreak + std::string("远程端口为") + Ports(state.remotePort);
  }
  if (state.localAddressesSpecified && state.protocol != kIgmp) {
    text += kLineBreak + std::string("本地地址为");
    // Each local address is followed by a comma, the last one included.
    for (const std::string& address : state.localAddresses) text += Bracketed(address) + ",";
  }
  if (hasPorts && state.localPort.mode != PortMode::kAll) {
    text += kLineBreak + std::string("本地端口为") + Ports(state.localPort);
  }
  if (state.protocol == kIcmp) text += Icmp(state);
  return text;
}

}  // namespace

std::string RuleSummary(const RuleSummaryState& state) {
  if (state.applicationMode) return state.name + "访问网络时，" + state.matchAction;
  return PacketSummary(state);
}

}  // namespace kest
