// The monitor's texts and figures, without widgets.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/link/process_count.h"
#include "app/ui/monitor/entry_texts.h"
#include "app/ui/monitor/traffic_figures.h"
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

// Expected texts contain Chinese characters, so each literal is decoded explicitly as UTF-8.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Records carry addresses and ports in network order: the first octet is the low byte.
std::uint32_t Ip(int a, int b, int c, int d) {
  return static_cast<std::uint32_t>(a | b << 8 | c << 16 | d << 24);
}
// Port(80) swaps 0x0050 into 0x5000, the form a record holds; the texts must turn it back into 80
// before they can name the service.
std::uint16_t Port(int hostPort) { return __builtin_bswap16(static_cast<std::uint16_t>(hostPort)); }

pylo::ConnectionEntry Entry(const char* name, std::uint32_t transport, std::uint32_t state) {
  pylo::ConnectionEntry entry{};
  pylo::SetProcessName(entry, name);
  entry.processId = 812;
  entry.transport = transport;
  entry.state = state;
  entry.localAddress = Ip(192, 168, 0, 2);
  entry.localPort = Port(80);
  return entry;
}

// Negative values keep their sign ahead of the first group. The int64 minimum has no positive
// counterpart in int64, so that case checks that it is still written whole.
TEST(GroupedNumber, SeparatesThousandsWithCommas) {
  const struct {
    std::int64_t value;
    const char* text;
  } kCases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {-1, "-1"},
      {-1000, "-1,000"},
      {-2147483648LL, "-2,147,483,648"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : kCases) EXPECT_EQ(GroupedNumber(c.value), Q(c.text)) << c.value;
  // GroupedCount is the unsigned form: 2^64 - 1 comes out as twenty digits in seven groups.
  EXPECT_EQ(GroupedCount(std::numeric_limits<std::uint64_t>::max()),
            Q("18,446,744,073,709,551,615"));
}

// States 0 to 11 each have a word. 12 has none and falls back to the 未知 text with the number in
// parentheses, as 13 does in the tree test below.
TEST(EntryTexts, StateWordsAndTheOneWithoutAWord) {
  EXPECT_EQ(StateName(0), Q("断开"));
  EXPECT_EQ(StateName(1), Q("侦听"));
  EXPECT_EQ(StateName(4), Q("连接"));
  EXPECT_EQ(StateName(11), Q("删除TCB"));
  EXPECT_EQ(StateName(12), Q("未知(12)"));
}

// An empty process name drops the process id as well: both texts become "Unknown", not " (812)".
TEST(EntryTexts, ProcessTextNamesTheProcessOrSaysUnknown) {
  EXPECT_EQ(ProcessText(Entry("sshd", pylo::kTransportTcp, 4)), Q("sshd (812)"));
  EXPECT_EQ(ProcessText(Entry("", pylo::kTransportTcp, 4)), Q("Unknown"));
  EXPECT_EQ(EntryProcessName(Entry("", pylo::kTransportTcp, 4)), Q("Unknown"));
}

TEST(EntryTexts, TrafficTextGroupsBothCounts) {
  pylo::ConnectionEntry entry = Entry("curl", pylo::kTransportTcp, 4);
  entry.bytesSent = 1024;
  entry.bytesReceived = 0xFFFFFFFF;  // an unsigned count, never shown negative
  // Sent comes before received, each grouped, and the whole text begins with a space.
  EXPECT_EQ(TrafficText(entry), Q(" 发送 1,024 接收 4,294,967,295"));
}

// The first word depends on the transport: "IP" for raw IP, "绑定" for UDP, and the state word for
// TCP. The "<->remote" part appears only when a peer is set. A TCP entry in state 0 with no peer
// is the one case without a traffic part; with a peer, state 0 reads as 断开. Ports 80, 443 and 53
// gain service names, while 40000 stays bare.
TEST(EntryTexts, TreeChildTextByTransportAndState) {
  pylo::ConnectionEntry raw = Entry("ping", pylo::kTransportRawIp, 0);
  raw.bytesSent = 64;

  pylo::ConnectionEntry listener = Entry("nginx", pylo::kTransportTcp, 0);
  listener.bytesReceived = 5000;  // a listener shows no traffic, whatever it counted

  pylo::ConnectionEntry connected = Entry("curl", pylo::kTransportTcp, 4);
  connected.localPort = Port(40000);
  connected.remoteAddress = Ip(10, 0, 0, 1);
  connected.remotePort = Port(443);
  connected.bytesSent = 1500;

  pylo::ConnectionEntry closed = connected;  // state 0 with a peer is no listener
  closed.state = 0;

  pylo::ConnectionEntry unnamedState = connected;
  unnamedState.state = 13;

  pylo::ConnectionEntry datagram = Entry("named", pylo::kTransportUdp, 0);
  datagram.localPort = Port(53);

  const struct {
    const char* why;
    pylo::ConnectionEntry entry;
    const char* text;
  } kCases[] = {
      {"raw IP", raw, "IP 192.168.0.2:http(80) 发送 64 接收 0"},
      {"TCP listener: no traffic text", listener, "侦听 192.168.0.2:http(80)"},
      {"TCP connection", connected, "连接 192.168.0.2:40000<->10.0.0.1:ssl(443) 发送 1,500 接收 0"},
      {"closed TCP connection", closed,
       "断开 192.168.0.2:40000<->10.0.0.1:ssl(443) 发送 1,500 接收 0"},
      {"a state above 11", unnamedState,
       "未知(13) 192.168.0.2:40000<->10.0.0.1:ssl(443) 发送 1,500 接收 0"},
      {"UDP", datagram, "绑定 192.168.0.2:dns(53) 发送 0 接收 0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(TreeChildText(c.entry), Q(c.text)) << c.why;
}

TEST(EntryTexts, NormalizePortTextComparesAsSevenDigits) {
  const struct {
    const char* text;
    const char* normal;
  } kCases[] = {
      {"80(http)", "0000080"},  {"8080", "0008080"},
      {"123(ntp )", "0000123"}, {"47624(dde)", "0047624"},
      {"", "0000000"},          {"1234567890", "1234567890"},  // already long enough: left alone
  };
  // "123(ntp )" loses everything from "(" and is padded with zeros on the left to seven digits,
  // giving "0000123"; "" pads to "0000000". In the long case below, "(" and the nineteen letters a
  // to s are the 20 characters removed. That leaves "53tuvwxyz)", already ten characters long, so
  // no zeros are added.
  for (const auto& c : kCases) EXPECT_EQ(NormalizePortText(Q(c.text)), Q(c.normal)) << c.text;
  // Only 20 characters from the "(" go: a longer suffix leaves its tail.
  EXPECT_EQ(NormalizePortText(Q("53(abcdefghijklmnopqrstuvwxyz)")), Q("53tuvwxyz)"));
}

// Hand-made: every field a different value, so a misplaced offset shows.
std::array<std::byte, 64> TrafficBytes() {
  std::array<std::byte, 64> bytes{};
  // Each value is stored low byte first: put(0, 0x0102030405060708, 8) sets bytes[0] to 0x08 and
  // bytes[7] to 0x01, so the decoder has to read little-endian.
  const auto put = [&](std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = std::byte(value >> (8 * i));
  };
  put(0, 0x0102030405060708, 8);  // bytes sent
  // Both 32-bit halves are non-zero here, so a decoder that read only four bytes would get 1.
  put(8, 0x1000000001, 8);        // bytes received
  put(16, 1111, 8);               // TCP bytes sent
  put(24, 2222, 8);               // TCP bytes received
  put(32, 3333, 8);               // UDP bytes sent
  put(40, 4444, 8);               // UDP bytes received
  put(48, 77, 4);                 // TotalBlocked
  // The 0xEEEEEEEE fillers sit right after each 32-bit count, so reading those counts as 8-byte
  // fields would give wrong values.
  put(52, 0xEEEEEEEE, 4);         // unused
  put(56, 88, 4);                 // TotalPassed
  put(60, 0xEEEEEEEE, 4);         // unused
  return bytes;
}

TEST(TrafficRecord, ReadsEveryFieldAtItsOffset) {
  const auto bytes = TrafficBytes();
  const auto record = DecodeTrafficRecord(bytes);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bytesSent, 0x0102030405060708u);
  EXPECT_EQ(record->bytesReceived, 0x1000000001u);
  EXPECT_EQ(record->tcpBytesSent, 1111u);
  EXPECT_EQ(record->tcpBytesReceived, 2222u);
  EXPECT_EQ(record->udpBytesSent, 3333u);
  EXPECT_EQ(record->udpBytesReceived, 4444u);
  EXPECT_EQ(record->totalBlocked, 77u);
  EXPECT_EQ(record->totalPassed, 88u);
  // A span one byte short of the 64-byte record gives no record at all.
  EXPECT_FALSE(DecodeTrafficRecord(std::span(bytes).first(63)));
}

TEST(TrafficDeltas, LowThirtyTwoBitsReadAsSigned) {
  TrafficRecord before;
  before.bytesSent = 1000;
  before.bytesReceived = 5000;
  TrafficRecord after;
  after.bytesSent = 1000 + 0x80000000ull;       // past 2^31: negative
  after.bytesReceived = 5000 + 0x100000123ull;  // past 2^32: only the low bits count
  // The third argument is the tick count: on tick 0 both deltas are zero, whatever the counters
  // did.
  const TrafficDeltas first = ComputeDeltas(before, after, 0);
  EXPECT_EQ(first.sent, 0) << "nothing to compare with on the first tick";
  EXPECT_EQ(first.received, 0);
  const TrafficDeltas later = ComputeDeltas(before, after, 1);
  // 0x80000000 in the low 32 bits, read as signed, is the int32 minimum. 0x100000123 loses its
  // 2^32 bit and leaves 0x123.
  EXPECT_EQ(later.sent, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(later.received, 0x123);
  // The newer value comes first: 10 - 20 reads as -10, not as a count close to 2^32.
  EXPECT_EQ(LowSigned32Difference(10, 20), -10) << "a counter that went back";
}

TEST(TrafficCells, SpeedColumnIsReceivedThenSentThenBoth) {
  TrafficRecord record;
  record.bytesSent = 1234567;
  record.bytesReceived = 7654321;
  record.tcpBytesSent = 1000;
  record.tcpBytesReceived = 2000;
  record.udpBytesSent = 3000;
  record.udpBytesReceived = 4000;
  // The speed column takes the received delta on the TCP row and the sent delta on the UDP row,
  // and the total row adds them: 250,000 + 1,500 = 251,500. The sent and received columns show the
  // record's per-protocol counters instead, and its overall counters on the total row.
  const FigureCells cells = TrafficCells(record, {.sent = 1500, .received = 250000});
  EXPECT_EQ(cells[kTcpRow][kSpeedColumn], Q("250,000"));
  EXPECT_EQ(cells[kUdpRow][kSpeedColumn], Q("1,500"));
  EXPECT_EQ(cells[kTotalRow][kSpeedColumn], Q("251,500"));
  EXPECT_EQ(cells[kTcpRow][kSentColumn], Q("1,000"));
  EXPECT_EQ(cells[kTcpRow][kReceivedColumn], Q("2,000"));
  EXPECT_EQ(cells[kUdpRow][kSentColumn], Q("3,000"));
  EXPECT_EQ(cells[kUdpRow][kReceivedColumn], Q("4,000"));
  EXPECT_EQ(cells[kTotalRow][kSentColumn], Q("1,234,567"));
  EXPECT_EQ(cells[kTotalRow][kReceivedColumn], Q("7,654,321"));

  const FigureCells big = TrafficCells(record, {.sent = 0x7FFFFFFF, .received = 0x7FFFFFFF});
  // Two deltas of 0x7FFFFFFF add up to 4,294,967,294, which is past the int32 range; the total
  // shows that full sum.
  EXPECT_EQ(big[kTotalRow][kSpeedColumn], Q("4,294,967,294")) << "the sum does not wrap";
}

TEST(TrafficCells, CountsAreTcpUdpAndTheirSum) {
  pylo::EntryCounts counts;
  counts.listed = 99;  // the listed count is not shown
  counts.tcp = 1200;
  counts.udp = 34;
  // The total row is tcp plus udp, 1,200 + 34 = 1,234; the listed field plays no part.
  const auto cells = CountCells(counts);
  EXPECT_EQ(cells[kTcpRow], Q("1,200"));
  EXPECT_EQ(cells[kUdpRow], Q("34"));
  EXPECT_EQ(cells[kTotalRow], Q("1,234"));
}

TEST(ProcessCount, CountsNumericEntriesOnly) {
  testing::TempFolder proc;
  // Only names made wholly of digits count. "1", "42", "31337" and the plain file "7" make 4,
  // while "self", "sys" and "12a" are skipped.
  for (const char* name : {"1", "42", "31337", "self", "sys", "12a"})
    std::filesystem::create_directory(proc / name);
  std::ofstream(proc.File("7")) << "";  // a numeric name counts as a process id too
  EXPECT_EQ(CountProcesses(proc.Path().string()), 4);
  // A folder that does not exist gives zero.
  EXPECT_EQ(CountProcesses((proc / "missing").string()), 0);
  EXPECT_GT(CountProcesses(), 0) << "this test runs in a process of its own";
}

}  // namespace
}  // namespace kest
