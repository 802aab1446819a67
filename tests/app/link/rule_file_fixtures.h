// Hand-made rule files and upload blocks, written field by field from the stored layout, and
// the in-memory lists they stand for.
#pragma once

#include <stdlib.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/link/rule_lists.h"
#include "tests/driver/logic/fixtures.h"

#include "tests/support/temp_folder.h"

namespace kest::testing {

using pylo::testing::Bytes;
using pylo::testing::Condition;
using pylo::testing::GetLe;
using pylo::testing::Ip;
using pylo::testing::Port;
using pylo::testing::PutLe;
using pylo::testing::Rule;

inline void PutText(Bytes& out, std::size_t at, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) out.at(at + i) = std::byte(text[i]);
}

inline std::uint32_t Crc(const Bytes& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A whole file: the 16-byte header, then the payload.
inline Bytes WithFileHeader(const std::string& magic, const Bytes& payload) {
  Bytes file(16);
  PutText(file, 0, magic);            // "PYLA" or "PYLO"
  PutLe(file, 4, 256, 4);             // version
  PutLe(file, 8, payload.size(), 4);  // PayloadSize
  PutLe(file, 12, Crc(payload), 4);   // CRC-32 of the payload
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

// The header's CRC made right again after a fixture's payload was spoilt on purpose.
inline void Reseal(Bytes& file) {
  const Bytes payload(file.begin() + 16, file.end());
  PutLe(file, 12, Crc(payload), 4);
}

// ---- Application rules --------------------------------------------------------------------

// Rule A: "/bin/curl", raw IP allowed in detail, a local address list of three and a remote
// address list of two. Rule B: "/usr/bin/ssh", disabled, detailed TCP with a local address
// range and a remote port list of one; its UDP local port is a list with no entries.
inline std::vector<AppRuleItem> AppItems() {
  AppRuleItem a;
  a.rule.ruleId = 0x11223344;
  a.rule.matchAction = 0;
  a.rule.defaultAction = 1;
  a.rule.flags = 1;
  a.rule.access = 0x11;
  a.rule.ip.kinds = 3;
  a.rule.ip.localAddress = {1, 3, 0};
  a.rule.ip.remoteAddress = {1, 2, 0};
  a.rule.reserved[0] = 0xAB;
  a.rule.reserved[31] = 0xCD;
  a.path = "/bin/curl";
  a.Values(AppList::kIpLocalAddress) = {Ip("10.0.0.1"), Ip("10.0.0.2"), Ip("10.0.0.3")};
  a.Values(AppList::kIpRemoteAddress) = {Ip("192.168.1.1"), Ip("192.168.1.2")};

  AppRuleItem b;
  b.rule.ruleId = 0x55667788;
  b.rule.matchAction = 0;
  b.rule.defaultAction = 1;
  b.rule.flags = 8;
  b.rule.access = 0x12;
  b.rule.tcp.kinds = 4;
  b.rule.tcp.localAddress = {2, Ip("10.0.0.255"), Ip("10.0.0.1")};
  b.rule.tcp.remotePort = {1, 1, 0};
  b.rule.udp.kinds = 16;
  b.rule.udp.localPort = {1, 0, 0xDEADBEEF};
  b.path = "/usr/bin/ssh";
  b.Values(AppList::kTcpRemotePort) = {Port(22)};
  return {a, b};
}

inline void PutAppSpec(Bytes& out, std::size_t at, std::uint8_t mode, std::uint32_t first,
                       std::uint32_t second) {
  PutLe(out, at, mode, 1);
  PutLe(out, at + 1, first, 4);
  PutLe(out, at + 5, second, 4);
}

// The payload of "rulea.dat" for AppItems(), which is also their upload block.
inline Bytes AppPayloadFixture() {
  Bytes p(404);          // 25 + 158·2 + S, S = (10 + 16 + 12) + (13 + 8 + 4) = 63
  PutLe(p, 0, 404, 4);   // TotalSize
  PutLe(p, 4, 0, 4);     // RefCount
  PutLe(p, 8, 2, 4);     // rule count
  PutLe(p, 12, 0, 4);    // rules offset
  PutLe(p, 16, 63, 4);   // PoolSize
  PutLe(p, 20, 316, 4);  // PoolOffset = 158·2; the pool starts at 24 + 316 = 340

  const std::size_t a = 24;        // rule A
  PutLe(p, a + 0, 0x11223344, 4);  // RuleId
  PutLe(p, a + 4, 0, 4);           // PathOffset: pool byte 0
  PutLe(p, a + 8, 0, 4);           // MatchAction
  PutLe(p, a + 12, 1, 4);          // DefaultAction
  PutLe(p, a + 16, 1, 4);          // Flags
  PutLe(p, a + 20, 0x11, 4);       // Access
  PutLe(p, a + 24, 3, 4);          // IpKinds
  PutAppSpec(p, a + 28, 1, 3, 3);  // IpLocalAddress: 3 values from index 3 (pool byte 12)
  PutAppSpec(p, a + 37, 1, 2, 7);  // IpRemoteAddress: 2 values from index 7 (pool byte 28)
  PutLe(p, a + 126, 0xAB, 1);      // reserved, carried
  PutLe(p, a + 157, 0xCD, 1);

  const std::size_t b = 24 + 158;  // rule B
  PutLe(p, b + 0, 0x55667788, 4);
  PutLe(p, b + 4, 36, 4);  // PathOffset
  PutLe(p, b + 8, 0, 4);
  PutLe(p, b + 12, 1, 4);
  PutLe(p, b + 16, 8, 4);
  PutLe(p, b + 20, 0x12, 4);
  PutLe(p, b + 46, 4, 4);                                      // TcpKinds
  PutAppSpec(p, b + 50, 2, Ip("10.0.0.255"), Ip("10.0.0.1"));  // TcpLocalAddress: a range
  PutAppSpec(p, b + 77, 1, 1, 13);                             // TcpRemotePort: index 13
  PutLe(p, b + 86, 16, 4);                                     // UdpKinds
  PutAppSpec(p, b + 99, 1, 0, 0xDEADBEEF);  // UdpLocalPort: no entries, Second kept

  const std::size_t pool = 340;
  PutText(p, pool + 0, "/bin/curl");       // bytes 0-9 with the NUL
  PutLe(p, pool + 12, Ip("10.0.0.1"), 4);  // 10 moves on to 12
  PutLe(p, pool + 16, Ip("10.0.0.2"), 4);
  PutLe(p, pool + 20, Ip("10.0.0.3"), 4);
  PutLe(p, pool + 28, Ip("192.168.1.1"), 4);  // 24 moves on a whole step to 28
  PutLe(p, pool + 32, Ip("192.168.1.2"), 4);
  PutText(p, pool + 36, "/usr/bin/ssh");  // bytes 36-48 with the NUL
  PutLe(p, pool + 52, Port(22), 4);       // 49 moves on to 52
  // Pool bytes 56-62 are reserved room, zero; payload byte 403 is the spare byte.
  return p;
}

inline Bytes AppFileFixture() { return WithFileHeader("PYLA", AppPayloadFixture()); }

// ---- Packet rules -------------------------------------------------------------------------

inline PacketRuleItem PacketItem(const Rule& fields, std::string name, std::string description) {
  PacketRuleItem item;
  item.rule = pylo::testing::ToPacketRule(fields);
  item.name = std::move(name);
  item.description = std::move(description);
  return item;
}

inline Rule Fields(std::uint32_t protocol, std::uint32_t action, std::uint32_t direction,
                   std::uint32_t flags, std::uint32_t ruleId, Condition local, Condition second,
                   Condition third, Condition fourth) {
  Rule rule;
  rule.protocol = protocol;
  rule.action = action;
  rule.direction = direction;
  rule.flags = flags;
  rule.ruleId = ruleId;
  rule.local = local;
  rule.second = second;
  rule.third = third;
  rule.fourth = fourth;
  return rule;
}

// The rules' fields in memory, where a list's Second is 0. Their stored records differ only
// in the references.
inline Rule FieldsT1() {  // local port 80, a remote address list, an empty remote port list
  Rule rule = Fields(3, 0, 4, 4, 103, {}, {0, Port(80), 0}, {1, 1, 0}, {1, 0, 0x77});
  rule.blockedHits = 7;
  rule.passedHits = 9;
  rule.programName = "curl";
  return rule;
}
// An IP rule's fourth condition is not its own: carried as it is, never read as a list.
inline Rule FieldsI1() { return Fields(0, 1, 3, 1, 101, {}, {1, 2, 0}, {}, {1, 5, 9}); }
inline Rule FieldsU1() { return Fields(4, 1, 2, 0, 105, {}, {2, Port(60000), Port(1024)}, {}, {}); }
// Type mask 0x101: its low byte, 1, lies where a list's Mode would.
inline Rule FieldsC1() {
  Rule rule = Fields(1, 0, 1, 0, 102, {0, Ip("10.0.0.1"), 0}, {}, {}, {});
  rule.icmpMasks = true;
  rule.icmpTypes = 0x101;
  rule.icmpCodes = 0x1;
  return rule;
}
inline Rule FieldsT2() { return Fields(3, 1, 3, 0, 104, {}, {}, {}, {1, 2, 0}); }

// Kept in the order TCP, IP, UDP, ICMP, TCP.
inline std::vector<PacketRuleItem> PacketItems() {
  PacketRuleItem t1 = PacketItem(FieldsT1(), "web", "a\r\nb");
  t1.Values(PacketList::kRemoteAddress) = {Ip("9.9.9.9")};
  t1.reserved = {1, 2, 3, 4};
  PacketRuleItem i1 = PacketItem(FieldsI1(), "ip", "");
  i1.Values(PacketList::kRemoteAddress) = {Ip("1.2.3.4"), Ip("5.6.7.8")};
  PacketRuleItem t2 = PacketItem(FieldsT2(), "tls", "");
  t2.Values(PacketList::kRemotePort) = {Port(443), Port(8443)};
  return {t1, i1, PacketItem(FieldsU1(), "dns", ""), PacketItem(FieldsC1(), "ping", "echo"), t2};
}

// The 100-byte rules of PacketItems() as stored, in file order, with their references.
inline std::vector<Rule> StoredPacketRules() {
  Rule ip = FieldsI1();    // IP group
  ip.second.second = 1;    // remote address list of 2 at index 1
  ip.textOffset = 12;      // the name's length word
  Rule icmp = FieldsC1();  // ICMP group: no lists
  icmp.textOffset = 24;
  Rule tcp1 = FieldsT1();  // TCP group, in list order
  tcp1.third.second = 11;  // remote address list of 1; the empty port list stays unchanged
  tcp1.textOffset = 48;
  Rule tcp2 = FieldsT2();
  tcp2.fourth.second = 17;  // remote port list of 2
  tcp2.textOffset = 76;
  Rule udp = FieldsU1();  // UDP group: a port range, no lists
  udp.textOffset = 89;
  return {ip, icmp, tcp1, tcp2, udp};
}

// The pool shared by "rulep.dat" and the packet upload block: S = 24 + 18 + 29 + 25 + 13.
inline Bytes PacketPoolFixture() {
  Bytes pool(109);
  // IP rule: the list moves from 0 to 4, then the texts.
  PutLe(pool, 4, Ip("1.2.3.4"), 4);
  PutLe(pool, 8, Ip("5.6.7.8"), 4);
  PutLe(pool, 12, 3, 4);  // name: L = 2 + 1
  PutText(pool, 16, "ip");
  PutLe(pool, 19, 1, 4);  // description: L = 1, the NUL at 23
  // ICMP rule
  PutLe(pool, 24, 5, 4);
  PutText(pool, 28, "ping");
  PutLe(pool, 33, 5, 4);
  PutText(pool, 37, "echo");
  // First TCP rule: 42 moves on to 44.
  PutLe(pool, 44, Ip("9.9.9.9"), 4);
  PutLe(pool, 48, 4, 4);
  PutText(pool, 52, "web");
  PutLe(pool, 56, 5, 4);
  PutText(pool, 60, "a\r\nb");
  // Second TCP rule: 65 moves on to 68.
  PutLe(pool, 68, Port(443), 4);
  PutLe(pool, 72, Port(8443), 4);
  PutLe(pool, 76, 4, 4);
  PutText(pool, 80, "tls");
  PutLe(pool, 84, 1, 4);
  // UDP rule
  PutLe(pool, 89, 4, 4);
  PutText(pool, 93, "dns");
  PutLe(pool, 97, 1, 4);
  // 102-108: reserved room, zero.
  return pool;
}

// One 109-byte record of "rulep.dat".
inline void PutStoredPacketRule(Bytes& out, std::size_t at, const Rule& rule,
                                std::uint32_t description,
                                std::array<std::uint8_t, 4> reserved = {}) {
  PutLe(out, at, 1, 1);  // FormFlag: offset form
  const Bytes record = pylo::testing::RuleBytes(rule);
  std::copy(record.begin(), record.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 1));
  PutLe(out, at + 101, description, 4);  // the description's reference
  for (std::size_t i = 0; i < 4; ++i) PutLe(out, at + 105 + i, reserved[i], 1);
}

inline Bytes PacketPayloadFixture() {
  const std::vector<Rule> rules = StoredPacketRules();
  Bytes p(726);          // 72 + 109·5 + 109
  PutLe(p, 0, 726, 4);   // total size
  PutLe(p, 4, 52, 4);    // IP group
  PutLe(p, 8, 165, 4);   // ICMP group: 52 + 4 + 109
  PutLe(p, 12, 278, 4);  // IGMP group
  PutLe(p, 16, 282, 4);  // TCP group
  PutLe(p, 20, 504, 4);  // UDP group
  PutLe(p, 44, 617, 4);  // pool offset: 72 + 109·5
  PutLe(p, 48, 109, 4);  // pool size
  PutLe(p, 52, 1, 4);    // IP: one rule
  PutStoredPacketRule(p, 56, rules[0], 19);
  PutLe(p, 165, 1, 4);  // ICMP: one rule
  PutStoredPacketRule(p, 169, rules[1], 33);
  PutLe(p, 278, 0, 4);  // IGMP: none
  PutLe(p, 282, 2, 4);  // TCP: two rules, in list order
  PutStoredPacketRule(p, 286, rules[2], 56, {1, 2, 3, 4});
  PutStoredPacketRule(p, 395, rules[3], 84);
  PutLe(p, 504, 1, 4);  // UDP: one rule
  PutStoredPacketRule(p, 508, rules[4], 97);
  const Bytes pool = PacketPoolFixture();
  std::copy(pool.begin(), pool.end(), p.begin() + 617);
  return p;
}

inline Bytes PacketFileFixture() { return WithFileHeader("PYLO", PacketPayloadFixture()); }

// The packet upload block for PacketItems(): a 36-byte header, tables from byte 36.
inline Bytes PacketUploadFixture() {
  const std::vector<Rule> rules = StoredPacketRules();
  Bytes b(665);          // 56 + 100·5 + 109
  PutLe(b, 0, 665, 4);   // TotalSize
  PutLe(b, 4, 0, 4);     // RefCount
  PutLe(b, 8, 212, 4);   // TCP table
  PutLe(b, 12, 416, 4);  // UDP table
  PutLe(b, 16, 0, 4);    // IP table
  PutLe(b, 20, 104, 4);  // ICMP table
  PutLe(b, 24, 208, 4);  // IGMP table
  PutLe(b, 28, 109, 4);  // PoolSize
  PutLe(b, 32, 520, 4);  // PoolOffset: 20 + 100·5
  const auto put = [&](std::size_t at, const Rule& rule) {
    const Bytes record = pylo::testing::RuleBytes(rule);
    std::copy(record.begin(), record.end(), b.begin() + static_cast<std::ptrdiff_t>(36 + at));
  };
  PutLe(b, 36 + 0, 1, 4);  // IP
  put(4, rules[0]);
  PutLe(b, 36 + 104, 1, 4);  // ICMP
  put(108, rules[1]);
  PutLe(b, 36 + 208, 0, 4);  // IGMP
  PutLe(b, 36 + 212, 2, 4);  // TCP
  put(216, rules[2]);
  put(316, rules[3]);
  PutLe(b, 36 + 416, 1, 4);  // UDP
  put(420, rules[4]);
  const Bytes pool = PacketPoolFixture();
  std::copy(pool.begin(), pool.end(), b.begin() + 36 + 520);
  return b;
}

// ---- Files --------------------------------------------------------------------------------

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> chars((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  Bytes bytes(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) bytes[i] = std::byte(chars[i]);
  return bytes;
}

}  // namespace kest::testing
