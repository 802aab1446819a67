/*
 * Tests how the daemon's fixed 220-byte event records become log lines. Record writes raw bytes at
 * named offsets, and pylo::DecodeFilterEvent parses them. DescribeEvent then formats the result
 * using the RuleName lookup, an optional question path and a FixedClock set to a known instant,
 * and each expected string is compared whole. Kind 1 records describe packets, kind 3 records
 * describe requests, and kind 2 records are questions; other kinds give no text.
 * ResolveProcessPath is tested for the order in which it tries the name, the daemon query and
 * /proc.
 */
#include "app/link/event_description.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <map>
#include <string_view>

#include "tests/app/link/link_fixtures.h"

namespace kest {
namespace {

using testing::At;
using testing::FixedClock;

// Offsets within the 220-byte record, as the daemon writes them.
constexpr std::size_t kKind = 8;
// The length is a little-endian u32, like every U32 field here. The tests use values up to 65535.
constexpr std::size_t kLength = 16;
constexpr std::size_t kProtocolOrRuleId = 20;    // kind 1: rule's Protocol; 2, 3: RuleId
constexpr std::size_t kActionOrRequest = 24;     // kind 1: rule's Action; 2, 3: RequestKind
constexpr std::size_t kDirectionOrVerdict = 28;  // kind 1: direction code; 3: verdict
constexpr std::size_t kFlags = 32;
// Kind 1: the packet details.
constexpr std::size_t kRuleId = 36;
constexpr std::size_t kBlockedHits = 40;
constexpr std::size_t kPassedHits = 44;
// Past the local address, the layout depends on the protocol. IP, ICMP and IGMP put the remote
// address at 52. TCP and UDP put the local port there, which moves the remote address to 54 and
// the remote port to 58. ICMP also has type and code at 56 and 60.
constexpr std::size_t kLocalAddress = 48;
constexpr std::size_t kIpRemoteAddress = 52;    // IP, ICMP, IGMP
constexpr std::size_t kLocalPort = 52;          // TCP, UDP: u16, network order
constexpr std::size_t kPortRemoteAddress = 54;  // TCP, UDP
constexpr std::size_t kRemotePort = 58;         // TCP, UDP: u16, network order
constexpr std::size_t kIcmpType = 56;
constexpr std::size_t kIcmpCode = 60;
// Kinds 2 and 3: the requester's endpoint record from offset 36 on.
constexpr std::size_t kProcessName = 36;  // 26 bytes
// The flag directly follows the 26-byte name (36 + 26 = 62).
constexpr std::size_t kNameValid = 62;    // u8
constexpr std::size_t kProcessId = 72;
constexpr std::size_t kEntryLocalAddress = 76;
constexpr std::size_t kEntryRemoteAddress = 80;
constexpr std::size_t kEntryLocalPort = 84;   // u16, network order
constexpr std::size_t kEntryRemotePort = 86;  // u16, network order
constexpr std::size_t kTransport = 96;        // 0 raw IP, 1 TCP, 2 UDP
constexpr std::size_t kKey = 108;

// A record written byte by byte, independently of the daemon's own encoder.
class Record {
 public:
  // For example, length 40 (0x28) written at offset 16 gives bytes 28 00 00 00.
  Record& U32(std::size_t offset, std::uint32_t value) {  // little-endian
    for (std::size_t i = 0; i < 4; ++i) bytes_[offset + i] = std::byte((value >> (8 * i)) & 0xFF);
    return *this;
  }
  // Port 1025 is 0x0401, so it is stored as bytes 04 01.
  Record& Port(std::size_t offset, std::uint16_t port) {  // network order: high byte first
    bytes_[offset] = std::byte(port >> 8);
    bytes_[offset + 1] = std::byte(port & 0xFF);
    return *this;
  }
  Record& Address(std::size_t offset, int a, int b, int c, int d) {  // first octet first
    bytes_[offset] = std::byte(a);
    bytes_[offset + 1] = std::byte(b);
    bytes_[offset + 2] = std::byte(c);
    bytes_[offset + 3] = std::byte(d);
    return *this;
  }
  Record& Byte(std::size_t offset, std::uint8_t value) {
    bytes_[offset] = std::byte(value);
    return *this;
  }
  // No terminator is written. The bytes after a short name stay zero from the array's
  // initialization. A 26-byte name fills the field up to NameValid.
  Record& Text(std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) bytes_[offset + i] = std::byte(text[i]);
    return *this;
  }
  // EXPECT rather than ASSERT, since gtest's ASSERT needs a void function. On a failed decode a
  // default FilterEvent comes back, so the string comparison fails as well.
  pylo::FilterEvent Decoded() const {
    const auto record = pylo::DecodeFilterEvent(bytes_);
    EXPECT_TRUE(record.has_value());
    return record.value_or(pylo::FilterEvent{});
  }

 private:
  // Zero-initialized, so any field a builder leaves unset decodes as 0.
  std::array<std::byte, 220> bytes_{};
};

// Local 192.168.0.2, remote 10.0.0.1; TCP and UDP with ports 1025 and 80.
Record PacketLog(std::uint32_t protocol, std::uint32_t action, std::uint32_t direction,
                 std::uint32_t flags, std::uint32_t ruleId, std::uint32_t length) {
  // The hit counters 3 and 5 are written, but they appear in no expected text.
  Record record;
  record.U32(kKind, 1)
      .U32(kLength, length)
      .U32(kProtocolOrRuleId, protocol)
      .U32(kActionOrRequest, action)
      .U32(kDirectionOrVerdict, direction)
      .U32(kFlags, flags)
      .U32(kRuleId, ruleId)
      .U32(kBlockedHits, 3)
      .U32(kPassedHits, 5)
      .Address(kLocalAddress, 192, 168, 0, 2);
  // Per the expected texts, protocols 3 and 4 are TCP and UDP, the two with ports. 0, 1 and 2 are
  // IP, ICMP and IGMP.
  if (protocol == 3 || protocol == 4) {
    record.Port(kLocalPort, 1025).Address(kPortRemoteAddress, 10, 0, 0, 1).Port(kRemotePort, 80);
  } else {
    record.Address(kIpRemoteAddress, 10, 0, 0, 1);
    // Type 8 and code 0 are written for ICMP, yet the expected text shows neither.
    if (protocol == 1) record.U32(kIcmpType, 8).U32(kIcmpCode, 0);
  }
  return record;
}

// Process "a.exe" (id 4321, key 99), local 1.2.3.4:1030, remote 5.6.7.8:80.
Record WithEntry(std::uint32_t kind, std::uint32_t ruleId, std::uint32_t requestKind,
                 std::uint32_t verdict, std::uint32_t flags, std::uint32_t length,
                 std::uint32_t transport) {
  // Kinds 2 and 3 share this layout. Offset 20 holds the rule id, 24 the request kind and 28 the
  // verdict.
  Record record;
  record.U32(kKind, kind)
      .U32(kLength, length)
      .U32(kProtocolOrRuleId, ruleId)
      .U32(kActionOrRequest, requestKind)
      .U32(kDirectionOrVerdict, verdict)
      .U32(kFlags, flags)
      .Text(kProcessName, "a.exe")
      .Byte(kNameValid, 1)
      .U32(kProcessId, 4321)
      .Address(kEntryLocalAddress, 1, 2, 3, 4)
      .Address(kEntryRemoteAddress, 5, 6, 7, 8)
      .Port(kEntryLocalPort, 1030)
      .Port(kEntryRemotePort, 80)
      .U32(kTransport, transport)
      .U32(kKey, 99);
  return record;
}

// Rule 7 is "web"; no other id names a rule.
std::string RuleName(std::uint32_t ruleId) { return ruleId == 7 ? "web" : ""; }

class DescribeEventTest : public ::testing::Test {
 protected:
  // Log records leave questionPath empty; only the question tests pass a path.
  std::string Describe(const Record& record, std::string_view questionPath = {}) {
    return DescribeEvent(record.Decoded(), RuleName, questionPath, clock_);
  }
  // This instant is the timestamp prefix of every expected text unless a test moves the clock.
  FixedClock clock_{At(2005, 3, 7, 14, 5, 9)};
};

// Traced example: PacketLog(3, 0, 2, 1, 7, 40) yields protocol 3 as TCP, action 0 as 许可, direction
// 2 as 发送数据, rule 7 as (web) and "的 40 个字节". Action 1 reads 拦截, 2 通知用户 and 3 忽略. Direction 1 is
// 接收数据, 4 连接网络 and 8 请求本地服务.
TEST_F(DescribeEventTest, PacketLogRecords) {
  const struct {
    const char* why;
    Record record;
    std::string_view text;
  } kCases[] = {
      {"TCP sent, passed", PacketLog(3, 0, 2, 1, 7, 40),
       "2005-03-07 14:05:09(web)发送数据时,许可 TCP 协议从 192.168.0.2:1025 到 10.0.0.1:80 的 40 "
       "个字节"},
      {"UDP received, blocked", PacketLog(4, 1, 1, 1, 7, 76),
       "2005-03-07 14:05:09(web)接收数据时,拦截 UDP 协议从 192.168.0.2:1025 到 10.0.0.1:80 的 76 "
       "个字节"},
      {"IP, outbound connection request, ask", PacketLog(0, 2, 4, 1, 7, 60),
       "2005-03-07 14:05:09(web)连接网络时,通知用户 IP 协议从 192.168.0.2 到 10.0.0.1 的 60 "
       "个字节"},
      {"ICMP, inbound connection request, log and go on: no type or code",
       PacketLog(1, 3, 8, 1, 7, 84),
       "2005-03-07 14:05:09(web)请求本地服务时,忽略 ICMP 协议从 192.168.0.2 到 10.0.0.1 的 84 "
       "个字节"},
      {"IGMP", PacketLog(2, 1, 1, 1, 7, 32),
       "2005-03-07 14:05:09(web)接收数据时,拦截 IGMP 协议从 192.168.0.2 到 10.0.0.1 的 32 个字节"},
      {"an action above 3 has no verdict piece", PacketLog(3, 7, 2, 1, 7, 40),
       "2005-03-07 14:05:09(web)发送数据 TCP 协议从 192.168.0.2:1025 到 10.0.0.1:80 的 40 个字节"},
      {"an unknown direction code has no direction text", PacketLog(3, 0, 3, 1, 7, 40),
       "2005-03-07 14:05:09(web)时,许可 TCP 协议从 192.168.0.2:1025 到 10.0.0.1:80 的 40 个字节"},
      {"an unknown protocol has no protocol piece", PacketLog(5, 0, 2, 1, 7, 40),
       "2005-03-07 14:05:09(web)发送数据时,许可 的 40 个字节"},
      {"a rule id that no rule carries", PacketLog(3, 0, 2, 1, 8, 40),
       "2005-03-07 14:05:09(未知)发送数据时,许可 TCP 协议从 192.168.0.2:1025 到 10.0.0.1:80 的 40 "
       "个字节"},
      {"bit 0x40 marks an application rule's verdict, whatever the id names",
       PacketLog(3, 0, 2, 0x41, 7, 40),
       "2005-03-07 14:05:09(应用程序)发送数据时,许可 TCP 协议从 192.168.0.2:1025 到 10.0.0.1:80 的 "
       "40 个字节"},
      {"the greatest length", PacketLog(4, 1, 2, 1, 7, 65535),
       "2005-03-07 14:05:09(web)发送数据时,拦截 UDP 协议从 192.168.0.2:1025 到 10.0.0.1:80 的 "
       "65535 个字节"},
  };
  // The cases show each piece falling away on its own. An action above 3 drops "时,<verdict>". An
  // unknown direction keeps "时,". Flag 0x40 replaces the rule name with 应用程序.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Describe(c.record), c.text);
  }
}

// Request records put the process name right after the rule in parentheses and have no blank after
// 从. Request kinds map to 1 接收数据, 2 发送数据, 4 连接网络, 8 请求本地服务 and 16 作为服务. Transport 0 is IP without
// ports, 1 is TCP and 2 is UDP.
TEST_F(DescribeEventTest, RequestLogRecords) {
  const struct {
    const char* why;
    Record record;
    std::string_view text;
  } kCases[] = {
      {"TCP connect denied: no blank after 从", WithEntry(3, 7, 4, 1, 1, 0, 1),
       "2005-03-07 14:05:09(web)a.exe连接网络时,拦截 TCP 协议从1.2.3.4:1030 到 5.6.7.8:80 的 0 "
       "个字节"},
      {"UDP receive allowed", WithEntry(3, 7, 1, 0, 1, 512, 2),
       "2005-03-07 14:05:09(web)a.exe接收数据时,许可 UDP 协议从1.2.3.4:1030 到 5.6.7.8:80 的 512 "
       "个字节"},
      {"raw IP send logged: addresses without ports", WithEntry(3, 7, 2, 3, 1, 20, 0),
       "2005-03-07 14:05:09(web)a.exe发送数据时,忽略 IP 协议从1.2.3.4 到 5.6.7.8 的 20 个字节"},
      {"accept asked", WithEntry(3, 7, 8, 2, 1, 0, 1),
       "2005-03-07 14:05:09(web)a.exe请求本地服务时,通知用户 TCP 协议从1.2.3.4:1030 到 5.6.7.8:80 "
       "的 0 个字节"},
      {"UDP open", WithEntry(3, 7, 16, 0, 1, 0, 2),
       "2005-03-07 14:05:09(web)a.exe作为服务时,许可 UDP 协议从1.2.3.4:1030 到 5.6.7.8:80 的 0 "
       "个字节"},
      {"an unknown request kind has no text", WithEntry(3, 7, 3, 1, 1, 0, 1),
       "2005-03-07 14:05:09(web)a.exe时,拦截 TCP 协议从1.2.3.4:1030 到 5.6.7.8:80 的 0 个字节"},
      {"a verdict above 3 has no verdict piece", WithEntry(3, 7, 4, 7, 1, 0, 1),
       "2005-03-07 14:05:09(web)a.exe连接网络 TCP 协议从1.2.3.4:1030 到 5.6.7.8:80 的 0 个字节"},
      {"an unknown transport has no protocol piece", WithEntry(3, 7, 4, 1, 1, 0, 5),
       "2005-03-07 14:05:09(web)a.exe连接网络时,拦截 的 0 个字节"},
      {"an application rule's verdict", WithEntry(3, 7, 4, 0, 0x61, 0, 1),
       "2005-03-07 14:05:09(应用程序)a.exe连接网络时,许可 TCP 协议从1.2.3.4:1030 到 5.6.7.8:80 的 "
       "0 个字节"},
      {"the rule id at offset 20 names no rule", WithEntry(3, 12, 4, 1, 1, 0, 1),
       "2005-03-07 14:05:09(未知)a.exe连接网络时,拦截 TCP 协议从1.2.3.4:1030 到 5.6.7.8:80 的 0 "
       "个字节"},
      {"a name filling all 26 bytes ends before NameValid",
       WithEntry(3, 7, 4, 1, 1, 0, 1).Text(kProcessName, "abcdefghijklmnopqrstuvwxyz"),
       "2005-03-07 14:05:09(web)abcdefghijklmnopqrstuvwxyz连接网络时,拦截 TCP 协议从1.2.3.4:1030 "
       "到 5.6.7.8:80 的 0 个字节"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Describe(c.record), c.text);
  }
}

// Questions put a blank and the given path after the time, with no rule name and no length.
// Request kinds 1, 2 and 3 add "时," with a verdict word chosen by the kind (拦截, 通知用户, 忽略). Every
// other kind uses ",使用", even though the record's verdict field is always 2.
TEST_F(DescribeEventTest, Questions) {
  // Every question carries rule 7 and a length of 40: neither shows.
  const struct {
    const char* why;
    std::uint32_t requestKind, transport;
    std::string_view text;
  } kCases[] = {
      {"accept over TCP", 8, 1,
       "2005-03-07 14:05:09 /usr/bin/srv 请求本地服务,使用 TCP 协议从 1.2.3.4:1030 到 5.6.7.8:80"},
      {"datagram send: the request kind picks 通知用户", 2, 2,
       "2005-03-07 14:05:09 /usr/bin/srv 发送数据时,通知用户 UDP 协议从 1.2.3.4:1030 到 "
       "5.6.7.8:80"},
      {"receive: the request kind picks 拦截", 1, 2,
       "2005-03-07 14:05:09 /usr/bin/srv 接收数据时,拦截 UDP 协议从 1.2.3.4:1030 到 5.6.7.8:80"},
      {"connect over raw IP", 4, 0,
       "2005-03-07 14:05:09 /usr/bin/srv 连接网络,使用 IP 协议从 1.2.3.4 到 5.6.7.8"},
      {"UDP open", 16, 2,
       "2005-03-07 14:05:09 /usr/bin/srv 作为服务,使用 UDP 协议从 1.2.3.4:1030 到 5.6.7.8:80"},
      {"request kind 3 has no text but its verdict word", 3, 1,
       "2005-03-07 14:05:09 /usr/bin/srv 时,忽略 TCP 协议从 1.2.3.4:1030 到 5.6.7.8:80"},
      {"request kind 32 has no text and uses ,使用", 32, 1,
       "2005-03-07 14:05:09 /usr/bin/srv ,使用 TCP 协议从 1.2.3.4:1030 到 5.6.7.8:80"},
      {"an unknown transport has no protocol piece", 4, 5,
       "2005-03-07 14:05:09 /usr/bin/srv 连接网络,使用"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Describe(WithEntry(2, 7, c.requestKind, 2, 1, 40, c.transport), "/usr/bin/srv"),
              c.text);
  }
}

// A clock at 00:00:00 exactly, with milliseconds ignored, prints the date alone. Any later second,
// even 00:00:01, prints the full time.
TEST_F(DescribeEventTest, MidnightToTheSecondShowsTheDateAlone) {
  const struct {
    const char* why;
    QDateTime now;
    std::string_view text;
  } kCases[] = {
      {"exactly midnight", At(2005, 3, 8, 0, 0, 0), "2005-03-08(web)发送数据时,许可 的 40 个字节"},
      {"midnight with milliseconds", At(2005, 3, 8, 0, 0, 0, 400),
       "2005-03-08(web)发送数据时,许可 的 40 个字节"},
      {"one second later", At(2005, 3, 8, 0, 0, 1),
       "2005-03-08 00:00:01(web)发送数据时,许可 的 40 个字节"},
      {"the last second of the day", At(2005, 3, 7, 23, 59, 59),
       "2005-03-07 23:59:59(web)发送数据时,许可 的 40 个字节"},
      {"a minute past midnight", At(2005, 3, 8, 0, 1, 0),
       "2005-03-08 00:01:00(web)发送数据时,许可 的 40 个字节"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    clock_.Set(c.now);
    // Protocol 5 leaves out the protocol piece, which keeps the expected text short.
    EXPECT_EQ(Describe(PacketLog(5, 0, 2, 1, 7, 40)), c.text);
  }
  clock_.Set(At(2005, 3, 8, 0, 0, 0));
  // The same date-only rule holds for a question's timestamp.
  EXPECT_EQ(Describe(WithEntry(2, 7, 4, 2, 1, 0, 5), "/usr/bin/srv"),
            "2005-03-08 /usr/bin/srv 连接网络,使用");
}

TEST_F(DescribeEventTest, OtherKindsGiveNoText) {
  // Only kinds 1, 2 and 3 produce text, so 0, 4, 5 and the largest u32 all give an empty string.
  for (const std::uint32_t kind : {0u, 4u, 5u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(Describe(WithEntry(kind, 7, 4, 1, 1, 0, 1)), "");
  }
}

TEST_F(DescribeEventTest, WithoutARuleListEveryRuleIsUnknown) {
  // An empty rule-name function gives every rule the (未知) name, even rule 7.
  EXPECT_EQ(DescribeEvent(PacketLog(5, 0, 2, 1, 7, 40).Decoded(), {}, {}, clock_),
            "2005-03-07 14:05:09(未知)发送数据时,许可 的 40 个字节");
}

TEST(ResolveProcessPath, Cases) {
  // The daemon knows key 99, /proc knows process 4321; the fakes answer nothing else.
  const ProcessPathQuery daemon = [](std::uint32_t key) {
    return key == 99 ? std::string("/usr/bin/from-daemon") : std::string();
  };
  const ImagePathLookup proc = [](std::uint32_t processId) -> std::optional<std::string> {
    if (processId == 4321) return "/usr/bin/from-proc";
    return std::nullopt;
  };
  const struct {
    const char* why;
    const char* name;
    std::uint8_t nameValid;
    std::uint32_t processId, key;
    std::string_view path;
  } kCases[] = {
      {"a nameless entry", "", 1, 4321, 99, "Unknown"},
      {"a nameless entry without a valid name", "", 0, 4321, 99, "Unknown"},
      {"the system's own sockets", "System", 1, 0, 99, "System"},
      {"the daemon's path comes first", "srv", 1, 4321, 99, "/usr/bin/from-daemon"},
      {"/proc when the daemon has none", "srv", 1, 4321, 5, "/usr/bin/from-proc"},
      {"the process name when neither has a path", "srv", 1, 77, 5, "srv"},
      {"an unnamed process asks the daemon", "srv", 0, 77, 99, "/usr/bin/from-daemon"},
      {"an unnamed process falls back to /proc", "srv", 0, 4321, 5, "/usr/bin/from-proc"},
      {"System without a valid name is not taken at its word", "System", 0, 77, 99,
       "/usr/bin/from-daemon"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // The entry starts zeroed, so fields the case does not set read as 0.
    pylo::ConnectionEntry entry{};
    pylo::SetProcessName(entry, c.name);
    entry.nameValid = c.nameValid;
    entry.processId = c.processId;
    entry.key = c.key;
    EXPECT_EQ(ResolveProcessPath(entry, daemon, proc), c.path);
  }
}

TEST(ResolveProcessPath, WithoutTheDaemonReadsThisProcessFromProc) {
  pylo::ConnectionEntry entry{};
  pylo::SetProcessName(entry, "kest_link_tests");
  entry.nameValid = 1;
  entry.processId = static_cast<std::uint32_t>(::getpid());
  // With no daemon query and no lookup argument, the /proc lookup is the real one, so this test
  // process's own executable path comes back.
  EXPECT_EQ(ResolveProcessPath(entry, {}),
            std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace
}  // namespace kest
