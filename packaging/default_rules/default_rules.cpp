/*
 * Builds the rules a new program folder starts with. Each packet rule comes from a DefaultRule,
 * which sets the protocol, action, request-kind mask, program-level flag and id, and is then
 * narrowed by chained setters. Each setter fills one condition slot with a single value or a range
 * read from text. DefaultPacketRules converts each DefaultRule into a PacketRuleItem through its
 * conversion operator, and the application rule list is empty.
 */
#include "packaging/default_rules/default_rules.h"

#include <cstdint>
#include <string>

#include "app/link/address_text.h"
#include "driver/logic/request_judge.h"

namespace kest {
namespace {

using pylo::RuleProtocol;

// A condition stores its match mode as a byte in its first field, so the enumerators are cast once
// here.
constexpr auto kSingle = static_cast<std::uint8_t>(pylo::MatchMode::kSingle);
constexpr auto kRange = static_cast<std::uint8_t>(pylo::MatchMode::kRange);

// One program-level rule for every program; its conditions are "any" until narrowed.
class DefaultRule {
 public:
  DefaultRule(std::uint32_t id, RuleProtocol protocol, pylo::RuleAction action,
              std::uint32_t requestKinds, std::string name, std::string description) {
    item_.rule.protocol = static_cast<std::uint32_t>(protocol);
    item_.rule.action = action;
    item_.rule.direction = requestKinds;  // a program-level rule's mask of request kinds
    item_.rule.flags = pylo::kRuleFlagProgramLevel;
    item_.rule.ruleId = id;
    item_.name = std::move(name);
    item_.description = std::move(description);
  }

  // Ranges keep the upper bound first, as every condition stores them.
  DefaultRule& LocalAddresses(const char* low, const char* high) {
    item_.rule.localAddress = {kRange, TextToAddress(high), TextToAddress(low)};
    return *this;
  }
  DefaultRule& RemoteAddresses(const char* low, const char* high) {
    item_.rule.condition3 = {kRange, TextToAddress(high), TextToAddress(low)};
    return *this;
  }
  DefaultRule& LocalPorts(const char* low, const char* high) {
    // LocalPorts and LocalPort both write condition2, so whichever is called last replaces the
    // other wholesale.
    item_.rule.condition2 = {kRange, TextToPort(high), TextToPort(low)};
    return *this;
  }
  DefaultRule& LocalPort(const char* port) {
    // A single value keeps the port in the second field and leaves the third at 0.
    item_.rule.condition2 = {kSingle, TextToPort(port), 0};
    return *this;
  }
  DefaultRule& RemotePort(const char* port) {
    item_.rule.condition4 = {kSingle, TextToPort(port), 0};
    return *this;
  }

  // Lets the braced list in DefaultPacketRules hold DefaultRule temporaries, each handed out as a
  // plain PacketRuleItem.
  operator PacketRuleItem() const { return item_; }

 private:
  PacketRuleItem item_;
};

// A UDP port is judged when it is opened, before anything is sent: only its local address and
// port are known then, so the passes for UDP name the local side.
constexpr auto kTcp = RuleProtocol::kTcp;
constexpr auto kUdp = RuleProtocol::kUdp;
constexpr auto kConnect = pylo::kRequestConnect;
constexpr auto kOpen = pylo::kRequestOpen;

}  // namespace

// Ids run 1 to 8 in list order. Rules 7 and 8 call no setter, so they keep every condition at
// "any" for their protocol and request kind.
std::vector<PacketRuleItem> DefaultPacketRules() {
  return {
      DefaultRule(1, kTcp, pylo::kActionPass, kConnect, "本机内部连接(TCP)",
                  "本机程序之间通过回环地址(127.x.x.x)建立的TCP连接直接许可，\r\n"
                  "不询问用户。")
          .RemoteAddresses("127.0.0.0", "127.255.255.255"),
      DefaultRule(2, kUdp, pylo::kActionPass, kOpen, "本机内部通信(UDP)",
                  "在回环地址(127.x.x.x)上打开的UDP端口直接许可，\r\n"
                  "包括经本机域名解析服务查询域名的程序。")
          .LocalAddresses("127.0.0.0", "127.255.255.255"),
      DefaultRule(3, kUdp, pylo::kActionPass, kOpen, "自动获取IP地址(DHCP)",
                  "DHCP客户端和服务器使用的UDP端口67、68直接许可，\r\n"
                  "以便本机自动获取和续租IP地址。")
          .LocalPorts("67", "68"),
      DefaultRule(4, kUdp, pylo::kActionPass, kOpen, "域名解析服务(DNS)",
                  "本机域名解析服务打开的UDP端口53直接许可，\r\n"
                  "以免每次查询域名都询问用户。")
          .LocalPort("53"),
      DefaultRule(5, kTcp, pylo::kActionPass, kConnect, "域名解析(TCP)",
                  "连接域名服务器TCP端口53的查询直接许可。")
          .RemotePort("53"),
      DefaultRule(6, kUdp, pylo::kActionPass, kOpen, "网络时间同步(NTP)",
                  "时间同步服务使用的UDP端口123直接许可，\r\n"
                  "以便本机时钟保持准确。")
          .LocalPort("123"),
      DefaultRule(7, kTcp, pylo::kActionAsk, kConnect, "应用程序访问网络时通知用户(TCP)",
                  "应用程序向外建立TCP连接时，没有规则指定该程序的，\r\n"
                  "通知用户并由用户决定是否允许。"),
      DefaultRule(8, kUdp, pylo::kActionAsk, kOpen, "应用程序访问网络时通知用户(UDP)",
                  "应用程序打开UDP端口时，没有规则指定该程序的，\r\n"
                  "通知用户并由用户决定是否允许。"),
  };
}

// Returns an empty list: the user's answers supply every application rule.
std::vector<AppRuleItem> DefaultAppRules() { return {}; }

}  // namespace kest
