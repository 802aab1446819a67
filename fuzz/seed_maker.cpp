// Writes inputs made by the program's own writers into a folder, one file each, for
// make_seeds.py to file under the targets' corpora: rule files and uploaded rule blocks of every
// protocol and condition kind, and a settings file.
//
//   seed_maker FOLDER
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/link/rule_files.h"
#include "app/link/rule_upload.h"
#include "app/link/settings_store.h"
#include "driver/logic/control_dispatch.h"

namespace kest {
namespace {

using pylo::MatchMode;
using pylo::MatchSpec;

MatchSpec Single(std::uint32_t value) {
  return {static_cast<std::uint8_t>(MatchMode::kSingle), value, 0};
}
// The high end is stored before the low end.
MatchSpec Range(std::uint32_t low, std::uint32_t high) {
  return {static_cast<std::uint8_t>(MatchMode::kRange), high, low};
}
// A list carries no values itself; they are set through the item's Values.
MatchSpec List() { return {static_cast<std::uint8_t>(MatchMode::kList), 0, 0}; }

// One rule for each protocol number, with ids 1 to 5 and the action alternating by id parity. TCP
// and UDP also get a remote address list and a port-value list. The two-line description puts a
// CRLF through the texts.
std::vector<PacketRuleItem> PacketRules() {
  std::vector<PacketRuleItem> rules;
  const std::uint32_t protocols[] = {0, 1, 2, 6, 17};  // IP, ICMP, IGMP, TCP, UDP
  std::uint32_t id = 1;
  for (const std::uint32_t protocol : protocols) {
    PacketRuleItem item;
    item.rule.protocol = protocol;
    item.rule.action = id % 2;
    item.rule.direction = 3;
    item.rule.flags = 1;
    item.rule.ruleId = id++;
    item.rule.localAddress = List();
    item.Values(PacketList::kLocalAddress) = {0x0100007F, 0x0101A8C0};
    // TCP and UDP get the range 1024 to 65535 in their second condition; the others get a single
    // 0.
    item.rule.condition2 = protocol == 6 || protocol == 17 ? Range(1024, 65535) : Single(0);
    item.rule.condition3 = protocol == 1 ? Single(0x0101) : List();
    if (protocol == 6 || protocol == 17) {
      item.Values(PacketList::kRemoteAddress) = {0x08080808};
      item.rule.condition4 = List();
      item.Values(PacketList::kRemotePort) = {0x5000, 0xBB01};
    }
    item.name = "rule " + std::to_string(protocol);
    item.description = "first line\r\nsecond line";
    rules.push_back(item);
  }
  return rules;
}

// A plain rule, and a detailed one that uses a list, a range and a single condition across its
// TCP, UDP and IP parts. Its path has non-ASCII characters.
std::vector<AppRuleItem> AppRules() {
  std::vector<AppRuleItem> rules;
  AppRuleItem plain;
  plain.rule.ruleId = 1;
  plain.rule.access = pylo::kAccessTcp | pylo::kAccessUdp;
  plain.rule.matchAction = 1;
  plain.path = "/usr/bin/curl";
  rules.push_back(plain);
  AppRuleItem detailed;
  detailed.rule.ruleId = 2;
  detailed.rule.access = pylo::kAccessTcp | pylo::kAccessUdp | pylo::kAccessRawIp |
                         pylo::kAccessDetailed | pylo::kAccessAsk;
  detailed.rule.flags = pylo::kAppRuleFlagLog;
  detailed.rule.tcp.kinds = 3;
  detailed.rule.tcp.remoteAddress = List();
  detailed.Values(AppList::kTcpRemoteAddress) = {0x0100007F, 0x08080808};
  detailed.rule.tcp.remotePort = Range(0x0100, 0xFF00);
  detailed.rule.udp.kinds = 1;
  detailed.rule.udp.localPort = Single(0x3500);
  detailed.rule.ip.kinds = 1;
  detailed.rule.ip.remoteAddress = Single(0x08080808);
  detailed.path = "/opt/程序/bin/app";
  rules.push_back(detailed);
  return rules;
}

bool Write(const std::string& path, const std::vector<std::byte>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // False when the file could not be opened or the write failed.
  return static_cast<bool>(out);
}

// The rule file target reads its first byte as a choice; 0 passes the file through as it is.
std::vector<std::byte> AsRuleFileInput(std::vector<std::byte> file) {
  file.insert(file.begin(), std::byte{0});
  return file;
}

// A control request: code, output length, input.
std::vector<std::byte> Request(std::uint32_t code, const std::vector<std::byte>& input) {
  std::vector<std::byte> message(8);
  pylo::StoreLe<std::uint32_t>(message, 0, code);
  // Every seed asks for a fixed 4096-byte output length.
  pylo::StoreLe<std::uint32_t>(message, 4, 4096);
  message.insert(message.end(), input.begin(), input.end());
  return message;
}

}  // namespace
}  // namespace kest

int main(int argc, char** argv) {
  using namespace kest;
  // Exits 2 on wrong usage, and 1 when any seed failed to be written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_maker FOLDER\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const auto packetRules = PacketRules();
  const auto appRules = AppRules();
  SettingsTable settings;
  // An empty section name, a negative integer, non-ASCII text containing "=" and a section name
  // with a backslash.
  settings[""]["LanguageIndex"] = std::int64_t{1};
  settings[""]["Level"] = std::int64_t{2};
  settings["Window"]["Left"] = std::int64_t{-20};
  settings["Window"]["Title"] = std::string("防火墙 = firewall");
  settings["Paths\\Logs"]["Folder"] = std::string("/var/log/kest");
  const std::string settingsText = FormatSettings(settings);
  std::vector<std::byte> settingsBytes(settingsText.size());
  std::memcpy(settingsBytes.data(), settingsText.data(), settingsText.size());

  // Each file name begins with the target it feeds. && stops at the first failed write, leaving
  // later seeds unwritten.
  const bool written =
      Write(folder + "rule_file_fuzz.packet", AsRuleFileInput(EncodePacketRuleFile(packetRules))) &&
      Write(folder + "rule_file_fuzz.app", AsRuleFileInput(EncodeAppRuleFile(appRules))) &&
      Write(folder + "rule_file_fuzz.empty", AsRuleFileInput(EncodeAppRuleFile({}))) &&
      Write(folder + "control_message_fuzz.packet",
            Request(pylo::kIoctlSetPacketRules, BuildPacketRuleBlock(packetRules))) &&
      Write(folder + "control_message_fuzz.app",
            Request(pylo::kIoctlSetAppRules, BuildAppRuleBlock(appRules))) &&
      Write(folder + "settings_store_fuzz.settings", settingsBytes);
  return written ? 0 : 1;
}
