// The summary sentence from the state of the editor's controls.
#include "app/ui/editor/rule_summary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kest {
namespace {

// Same protocol numbering as the round-trip test; here it also indexes kProtocols, so kTcp = 3
// yields "TCP".
constexpr std::uint32_t kIp = 0, kIcmp = 1, kIgmp = 2, kTcp = 3, kUdp = 4;

// A packet rule as a new frame shows it for `protocol`: all programs of the whole system,
// no condition, "通行", every address and port.
RuleSummaryState Packet(std::uint32_t protocol) {
  // Indexed by protocol, so only the five values above are valid here.
  static const char* kProtocols[] = {"IP", "ICMP", "IGMP", "TCP", "UDP"};
  RuleSummaryState state;
  state.protocol = protocol;
  state.protocolText = kProtocols[protocol];
  state.allPrograms = {"所有应用程序访问网络"};
  state.oneProgram = {"指定应用程序访问网络"};
  state.wholeSystem = {"整个系统访问网络", true};
  // Captions depend on protocol: the third box reads "作为服务时" for UDP and "连接时" otherwise, the
  // fourth "请求连接时" for TCP and "连接请求" otherwise; their last field is true only for TCP or UDP and
  // only for TCP, and the hidden-boxes case shows a checked box with it false adds nothing.
  const bool tcp = protocol == kTcp, udp = protocol == kUdp;
  state.conditions = {CaptionBox{"接收数据"}, CaptionBox{"发送数据"},
                      CaptionBox{tcp   ? "连接时"
                                 : udp ? "作为服务时"
                                       : "连接时",
                                 false, tcp || udp},
                      CaptionBox{tcp ? "请求连接时" : "连接请求", false, tcp},
                      CaptionBox{"作为服务"}};
  state.action = "通行";
  state.log = {"记入日志"};
  state.alarm = {"声音警报"};
  // Both ICMP "all" choices start true, so an ICMP rule adds no type or code line until a case
  // clears one.
  state.allTypes = true;
  state.allCodes = true;
  return state;
}

struct SummaryCase {
  const char* why;
  std::uint32_t protocol;
  // Applied to the default state from Packet before the summary is built, so each case states only
  // what it changes.
  std::function<void(RuleSummaryState&)> change;
  std::string sentence;
};

// Each sentence joins three parts with CRLF: "使用<protocol>协议,<who>访问网络,", "当<checked captions>时"
// and the action; log and alarm follow ",并且" with no separator, remote addresses follow the action
// after a comma, and ports, local addresses and ICMP each start a new line.
TEST(RuleSummary, PacketRules) {
  const SummaryCase cases[] = {
      {"the four-line example", kTcp,
       [](RuleSummaryState& s) {
         s.wholeSystem.checked = false;
         s.oneProgram.checked = true;
         s.program = "app.exe";
         s.conditions[0].checked = true;
         s.conditions[3].checked = true;
         // The action text is copied into the sentence as given.
         s.action = "拦截";
         s.log.checked = true;
         s.remoteAddress = {AddressMode::kRange, "10.0.0.1", "10.0.0.9", {}};
         s.remotePort = {PortMode::kList, "", "", {"80", "8080"}};
       },
       "使用TCP协议,app.exe访问网络,\r\n当[接收数据][请求连接时]时\r\n"
       "拦截,并且记入日志,远程地址为从[10.0.0.1]到[10.0.0.9]\r\n远程端口为[80][8080]"},
      {"no condition: 当 straight before 时", kIp, [](RuleSummaryState&) {},
       "使用IP协议,整个系统访问网络,\r\n当时\r\n通行"},
      {"all programs, both boxes, log and alarm run together", kIp,
       [](RuleSummaryState& s) {
         s.wholeSystem.checked = false;
         s.allPrograms.checked = true;
         s.conditions[0].checked = s.conditions[1].checked = s.conditions[4].checked = true;
         s.action = "忽略(用于记录)";
         s.log.checked = s.alarm.checked = true;
       },
       "使用IP协议,所有应用程序访问网络,\r\n当[接收数据][发送数据][作为服务]时\r\n"
       "忽略(用于记录),并且记入日志声音警报"},
      {"only the alarm", kIp, [](RuleSummaryState& s) { s.alarm.checked = true; },
       "使用IP协议,整个系统访问网络,\r\n当时\r\n通行,并且声音警报"},
      {"address list items with commas", kIp,
       [](RuleSummaryState& s) {
         // Address list items are joined with commas, unlike port lists.
         s.remoteAddress = {AddressMode::kList, "", "", {"a", "b", "c"}};
       },
       "使用IP协议,整个系统访问网络,\r\n当时\r\n通行,远程地址为[a],[b],[c]"},
      {"an empty address list adds only the lead-in", kIp,
       [](RuleSummaryState& s) { s.remoteAddress.mode = AddressMode::kList; },
       "使用IP协议,整个系统访问网络,\r\n当时\r\n通行,远程地址为"},
      {"a single address and a subnet read as typed", kIp,
       [](RuleSummaryState& s) {
         // Subnet texts are quoted as typed, not turned into a range the way StoreAddressSection
         // does.
         s.remoteAddress = {AddressMode::kSubnet, "192.168.1.77", "255.255.255.0", {}};
       },
       "使用IP协议,整个系统访问网络,\r\n当时\r\n通行,远程地址为子网[192.168.1.77]掩码[255.255.255."
       "0]"},
      {"a single address, text not checked", kIp,
       [](RuleSummaryState& s) {
         // The text is not parsed, so an address StoreAddressSection would store as any still
         // appears.
         s.remoteAddress = {AddressMode::kSingle, "1.2.x", "", {}};
       },
       "使用IP协议,整个系统访问网络,\r\n当时\r\n通行,远程地址为[1.2.x]"},
      {"port lists without separators, both port lines", kUdp,
       [](RuleSummaryState& s) {
         // Port list items have no separator, and the local port line comes after the remote one.
         s.remotePort = {PortMode::kList, "", "", {"a", "b", "c"}};
         s.localPort = {PortMode::kRange, "1000", "2000", {}};
       },
       "使用UDP协议,整个系统访问网络,\r\n当时\r\n通行\r\n远程端口为[a][b][c]\r\n本地端口为从[1000]"
       "到[2000]"},
      {"a single local port", kTcp,
       [](RuleSummaryState& s) {
         s.localPort = {PortMode::kSingle, "22", "", {}};
       },
       "使用TCP协议,整个系统访问网络,\r\n当时\r\n通行\r\n本地端口为[22]"},
      {"local addresses keep their trailing comma", kTcp,
       [](RuleSummaryState& s) {
         // Local addresses end with a comma after the last item too, unlike remote address lists.
         s.localAddressesSpecified = true;
         s.localAddresses = {"a", "b"};
       },
       "使用TCP协议,整个系统访问网络,\r\n当时\r\n通行\r\n本地地址为[a],[b],"},
      {"specified local addresses with none checked still add the line", kIp,
       [](RuleSummaryState& s) { s.localAddressesSpecified = true; },
       "使用IP协议,整个系统访问网络,\r\n当时\r\n通行\r\n本地地址为"},
      {"IGMP: no address part whatever the modes say", kIgmp,
       [](RuleSummaryState& s) {
         // For IGMP neither remote nor local address texts are added.
         s.remoteAddress = {AddressMode::kSingle, "1.2.3.4", "", {}};
         s.localAddressesSpecified = true;
         s.localAddresses = {"10.0.0.2"};
       },
       "使用IGMP协议,整个系统访问网络,\r\n当时\r\n通行"},
      {"ports only for TCP and UDP", kIp,
       [](RuleSummaryState& s) {
         // Port texts are added only for TCP and UDP, so IP drops this one.
         s.remotePort = {PortMode::kSingle, "80", "", {}};
       },
       "使用IP协议,整个系统访问网络,\r\n当时\r\n通行"},
      {"UDP's third box reads 作为服务时", kUdp,
       [](RuleSummaryState& s) { s.conditions[2].checked = true; },
       "使用UDP协议,整个系统访问网络,\r\n当[作为服务时]时\r\n通行"},
      {"hidden boxes checked for IP say nothing", kIp,
       [](RuleSummaryState& s) { s.conditions[2].checked = s.conditions[3].checked = true; },
       "使用IP协议,整个系统访问网络,\r\n当时\r\n通行"},
      {"ICMP: all types, codes chosen: only the code line", kIcmp,
       [](RuleSummaryState& s) {
         // With allCodes false a code line is added; allTypes stays true, so no type line appears
         // although a type is checked.
         s.allCodes = false;
         s.checkedTypes = {"超时"};  // hidden behind "所有类型"
         s.checkedCodes = {"0", "3"};
       },
       "使用ICMP协议,整个系统访问网络,\r\n当时\r\n通行\r\nICMP代码:[0][3]"},
      {"ICMP: both chosen", kIcmp,
       [](RuleSummaryState& s) {
         // Both lines appear; checkedCodes is empty, so the code line ends right after its
         // lead-in.
         s.allTypes = s.allCodes = false;
         s.checkedTypes = {"回显应答(Ping)", "超时"};
       },
       "使用ICMP协议,整个系统访问网络,\r\n当时\r\n通行\r\nICMP类型:[回显应答(Ping)][超时]"
       "\r\nICMP代码:"},
      {"ICMP: all of both adds nothing", kIcmp, [](RuleSummaryState&) {},
       "使用ICMP协议,整个系统访问网络,\r\n当时\r\n通行"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.why);
    RuleSummaryState state = Packet(c.protocol);
    c.change(state);
    EXPECT_EQ(RuleSummary(state), c.sentence);
  }
}

// In application mode only the name, "访问网络时" with a full-width comma, and the matching action are
// used; the checked box and remote address set here leave no trace.
TEST(RuleSummary, ApplicationRulesTellNameAndMatchingActionOnly) {
  RuleSummaryState state = Packet(kTcp);
  state.applicationMode = true;
  state.name = "/usr/bin/curl";
  state.matchAction = "用户选择(通知)";
  state.conditions[0].checked = true;
  state.remoteAddress = {AddressMode::kSingle, "1.2.3.4", "", {}};
  EXPECT_EQ(RuleSummary(state), "/usr/bin/curl访问网络时，用户选择(通知)");
}

}  // namespace
}  // namespace kest
