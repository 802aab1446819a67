// The sentence that tells what the rule being edited does, made from what its controls show
// at this moment (not from the stored rule), so that it follows every click and keystroke.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kest {

// A check box or option as the summary sees it: its caption as shown now.
struct CaptionBox {
  std::string caption;
  bool checked = false;
  bool shown = true;
};

enum class AddressMode { kAll, kSingle, kSubnet, kList, kRange };
enum class PortMode { kAll, kSingle, kRange, kList };

// The remote address page: its mode, its two boxes and its list, as typed.
struct AddressSectionText {
  AddressMode mode = AddressMode::kAll;
  std::string first;
  std::string second;
  std::vector<std::string> items;
  bool operator==(const AddressSectionText&) const = default;
};

// A port page: its mode, start and end boxes and its list, as typed.
struct PortSectionText {
  PortMode mode = PortMode::kAll;
  std::string start;
  std::string end;
  std::vector<std::string> items;
  bool operator==(const PortSectionText&) const = default;
};

struct RuleSummaryState {
  bool applicationMode = false;

  // Application mode: the name box and the checked action for a matching rule.
  std::string name;
  std::string matchAction;

  // Packet mode.
  std::uint32_t protocol = 0;  // 0 IP, 1 ICMP, 2 IGMP, 3 TCP, 4 UDP
  std::string protocolText;
  CaptionBox allPrograms;  // "所有应用程序访问网络"
  CaptionBox oneProgram;   // "指定应用程序访问网络"
  CaptionBox wholeSystem;  // "整个系统访问网络"
  std::string program;     // the program box
  // "接收数据", "发送数据", the third and fourth box, "作为服务".
  std::array<CaptionBox, 5> conditions;
  std::string action;  // the checked packet action's caption
  CaptionBox log;      // "记入日志"
  CaptionBox alarm;    // "声音警报"
  AddressSectionText remoteAddress;
  PortSectionText remotePort;
  bool localAddressesSpecified = false;     // "指定本地地址"
  std::vector<std::string> localAddresses;  // the checked items, in list order
  PortSectionText localPort;
  bool allTypes = false;                  // "所有类型"
  bool allCodes = false;                  // "所有代码"
  std::vector<std::string> checkedTypes;  // captions of the checked type items
  std::vector<std::string> checkedCodes;  // the checked code items
};

// Lines are joined by CR LF.
std::string RuleSummary(const RuleSummaryState& state);

}  // namespace kest
