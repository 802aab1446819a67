/*
 * DescribeEvent picks a path by record kind. Packet log records are read straight from the raw
 * details bytes at fixed offsets, while questions and request log records first decode a
 * ConnectionEntry from the same bytes. Each text is the clock's date and time followed by
 * concatenated pieces: rule, activity, verdict, protocol with endpoints, and byte count. Packet
 * and request logs read the direction/verdict and action/kind fields the opposite way round.
 * ResolveProcessPath picks a program path through a chain of fallbacks whose lookups are passed
 * in.
 */
#include "app/link/event_description.h"

#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "app/link/address_text.h"
#include "app/link/port_text.h"
#include "app/link/process_info.h"
#include "app/link/run_log.h"
#include "driver/logic/request_judge.h"

namespace kest {
namespace {

using pylo::FilterEvent;

// Indexed by verdict code 0 to 3; VerdictPiece turns any higher code into no text instead of
// reading past the array.
constexpr std::array<std::string_view, 4> kVerdictNames = {"许可", "拦截", "通知用户", "忽略"};
constexpr std::string_view kUnknownRule = "未知";
constexpr std::string_view kAppRule = "应用程序";

// Offsets within a packet log record of the fields every protocol has.
constexpr std::size_t kRuleIdAt =
    pylo::packet_log::kDetails + offsetof(pylo::PacketLogDetails, ruleId);
// Only the local address shares one offset across protocols; each protocol's remote address and
// ports come from their own pylo::packet_log offsets.
constexpr std::size_t kLocalAddressAt =
    pylo::packet_log::kDetails + offsetof(pylo::PacketLogDetails, localAddress);

// The same texts serve a packet's direction code and a request's kind.
std::string_view ActivityText(std::uint32_t code) {
  // Each known code is a single bit, so 0, a combination such as 3, or an unknown bit adds no
  // text.
  switch (code) {
    case 1:
      return "接收数据";
    case 2:
      return "发送数据";
    case 4:
      return "连接网络";
    case 8:
      return "请求本地服务";
    case 16:
      return "作为服务";
    default:
      return {};
  }
}

std::string VerdictPiece(std::uint32_t verdict) {
  // Verdict 1 gives "时,拦截"; verdict 7 gives an empty piece, and the description simply lacks it.
  if (verdict >= kVerdictNames.size()) return {};
  return "时," + std::string(kVerdictNames[verdict]);
}

std::string LengthPiece(std::uint32_t length) {
  return " 的 " + std::to_string(length) + " 个字节";
}

std::string RulePiece(std::uint32_t flags, std::uint32_t ruleId,
                      const PacketRuleNameLookup& ruleName) {
  std::string name;
  // The application rule flag wins: when it is set, ruleName is never called. With no lookup, or a
  // lookup returning empty, the name falls back to kUnknownRule.
  if (flags & pylo::kVerdictFlagAppRule)
    name = kAppRule;
  else if (ruleName)
    name = ruleName(ruleId);
  if (name.empty()) name = kUnknownRule;
  return "(" + name + ")";
}

pylo::ByteSpan Details(const FilterEvent& record) {
  return std::as_bytes(std::span(record.details));
}

// A field of a packet log record by its offset within the whole record.
template <typename T>
T DetailAt(const FilterEvent& record, std::size_t recordOffset) {
  // Turns a whole-record offset into one within details by subtracting kDetails. A field reaching
  // past the end of details reads as 0 instead of failing.
  return pylo::LoadLe<T>(Details(record), recordOffset - pylo::packet_log::kDetails).value_or(0);
}

std::string AddressPair(std::uint32_t local, std::uint32_t remote) {
  return AddressToText(local) + " 到 " + AddressToText(remote);
}

std::string EndpointPair(std::uint32_t local, std::uint16_t localPort, std::uint32_t remote,
                         std::uint16_t remotePort) {
  return AddressToText(local) + PortSuffix(localPort) + " 到 " + AddressToText(remote) +
         PortSuffix(remotePort);
}

std::string PacketProtocolPiece(const FilterEvent& record) {
  namespace at = pylo::packet_log;
  const auto local = DetailAt<std::uint32_t>(record, kLocalAddressAt);
  // For packet logs this field holds the protocol. IP and IGMP use the same remote address offset,
  // ICMP its own, and TCP and UDP share the port layout. Any other value yields an empty piece.
  switch (record.ruleProtocolOrId) {
    case 0:
      return " IP 协议从 " +
             AddressPair(local, DetailAt<std::uint32_t>(record, at::kIpRemoteAddress));
    case 1:
      return " ICMP 协议从 " +
             AddressPair(local, DetailAt<std::uint32_t>(record, at::kIcmpRemoteAddress));
    case 2:
      return " IGMP 协议从 " +
             AddressPair(local, DetailAt<std::uint32_t>(record, at::kIpRemoteAddress));
    case 3:
    case 4: {
      const std::string_view opening =
          record.ruleProtocolOrId == 3 ? " TCP 协议从 " : " UDP 协议从 ";
      return std::string(opening) +
             EndpointPair(local, DetailAt<std::uint16_t>(record, at::kLocalPort),
                          DetailAt<std::uint32_t>(record, at::kPortRemoteAddress),
                          DetailAt<std::uint16_t>(record, at::kRemotePort));
    }
    default:
      return {};
  }
}

// A request log record writes its openings without the blank after "从"; a question with it.
std::string EndpointProtocolPiece(const pylo::ConnectionEntry& entry, bool blankAfterFrom) {
  const std::string_view blank = blankAfterFrom ? " " : "";
  const std::uint32_t local = entry.localAddress, remote = entry.remoteAddress;
  const std::uint16_t localPort = entry.localPort, remotePort = entry.remotePort;
  // Raw IP describes addresses only, ignoring the entry's ports. An unknown transport yields no
  // protocol text.
  switch (entry.transport) {
    case pylo::kTransportRawIp:
      return " IP 协议从" + std::string(blank) + AddressPair(local, remote);
    case pylo::kTransportTcp:
      return " TCP 协议从" + std::string(blank) +
             EndpointPair(local, localPort, remote, remotePort);
    case pylo::kTransportUdp:
      return " UDP 协议从" + std::string(blank) +
             EndpointPair(local, localPort, remote, remotePort);
    default:
      return {};
  }
}

std::string DescribePacketLog(const FilterEvent& record, const PacketRuleNameLookup& ruleName,
                              const std::string& when) {
  // Packet logs pass directionOrVerdict to ActivityText and actionOrRequestKind to VerdictPiece,
  // and take the rule id from details.
  return when + RulePiece(record.ruleFlags, DetailAt<std::uint32_t>(record, kRuleIdAt), ruleName) +
         std::string(ActivityText(record.directionOrVerdict)) +
         VerdictPiece(record.actionOrRequestKind) + PacketProtocolPiece(record) +
         LengthPiece(record.length);
}

std::string DescribeRequestLog(const FilterEvent& record, const pylo::ConnectionEntry& entry,
                               const PacketRuleNameLookup& ruleName, const std::string& when) {
  // Request logs swap the two fields: actionOrRequestKind is the activity and directionOrVerdict
  // the verdict. ruleProtocolOrId carries the rule id itself rather than a protocol.
  return when + RulePiece(record.ruleFlags, record.ruleProtocolOrId, ruleName) +
         std::string(pylo::ProcessNameOf(entry)) +
         std::string(ActivityText(record.actionOrRequestKind)) +
         VerdictPiece(record.directionOrVerdict) + EndpointProtocolPiece(entry, false) +
         LengthPiece(record.length);
}

std::string DescribeQuestion(const FilterEvent& record, const pylo::ConnectionEntry& entry,
                             std::string_view programPath, const std::string& when) {
  const std::uint32_t requestKind = record.actionOrRequestKind;
  // Below 4 the request kind itself picks the verdict word: a datagram send reads "通知用户".
  const std::string verdict = requestKind >= 4 ? ",使用" : VerdictPiece(requestKind);
  // A question has no rule piece and no byte count. The program path stands between blanks where
  // request logs put the process name.
  return when + " " + std::string(programPath) + " " + std::string(ActivityText(requestKind)) +
         verdict + EndpointProtocolPiece(entry, true);
}

}  // namespace

std::string DescribeEvent(const FilterEvent& record, const PacketRuleNameLookup& ruleName,
                          std::string_view questionPath, const Clock& clock) {
  const std::uint32_t kind = record.kind;
  if (kind == pylo::kEventPacketLog)
    return DescribePacketLog(record, ruleName, DateTimeText(clock.Now()));
  // Unknown kinds and entries that fail to decode return empty before the clock is read.
  if (kind != pylo::kEventQuestion && kind != pylo::kEventRequestLog) return {};
  const std::optional<pylo::ConnectionEntry> entry = pylo::DecodeConnectionEntry(Details(record));
  if (!entry) return {};
  const std::string when = DateTimeText(clock.Now());
  if (kind == pylo::kEventQuestion) return DescribeQuestion(record, *entry, questionPath, when);
  return DescribeRequestLog(record, *entry, ruleName, when);
}

std::string ResolveProcessPath(const pylo::ConnectionEntry& entry,
                               const ProcessPathQuery& queryPath,
                               const ImagePathLookup& imagePathOf) {
  const std::string name(pylo::ProcessNameOf(entry));
  if (name.empty()) return "Unknown";
  // "System" is returned only when nameValid is set. A "System" name with nameValid 0 goes on
  // through the lookups like any other.
  if (entry.nameValid != 0 && name == "System") return "System";
  // The daemon reads every process's executable; the desktop user may read only its own.
  if (queryPath) {
    std::string path = queryPath(entry.key);
    if (!path.empty()) return path;
  }
  if (imagePathOf) {
    // Either lookup may be an empty std::function and is then skipped; an empty query result also
    // falls through.
    if (std::optional<std::string> path = imagePathOf(entry.processId)) return *std::move(path);
  }
  // The last resort is the bare process name, not a path.
  return name;
}

std::string ResolveProcessPath(const pylo::ConnectionEntry& entry,
                               const ProcessPathQuery& queryPath) {
  return ResolveProcessPath(entry, queryPath,
                            [](std::uint32_t processId) { return GetProcessImagePath(processId); });
}

}  // namespace kest
