// Hand-made byte fixtures: rule blocks and frames written field by field from the wire
// layout, independently of the code under test.
#pragma once

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/logic/packet_rule.h"

namespace pylo::testing {

using Bytes = std::vector<std::byte>;

inline void PutLe(Bytes& out, std::size_t at, std::uint64_t value, std::size_t width) {
  if (out.size() < at + width) out.resize(at + width);
  for (std::size_t i = 0; i < width; ++i) out[at + i] = std::byte((value >> (8 * i)) & 0xFF);
}
inline void AppendLe(Bytes& out, std::uint64_t value, std::size_t width) {
  PutLe(out, out.size(), value, width);
}
inline std::uint64_t GetLe(const Bytes& in, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t(in.at(at + i)) << (8 * i);
  return value;
}

// An address as the packet and the rules store it: the four bytes of "a.b.c.d" read as a
// little-endian u32.
inline std::uint32_t Ip(const char* dotted) {
  in_addr addr{};
  inet_pton(AF_INET, dotted, &addr);
  std::uint32_t value = 0;
  std::memcpy(&value, &addr.s_addr, 4);
  return value;
}
// A port as the two bytes of the packet read as a little-endian u16.
inline std::uint16_t Port(std::uint16_t number) { return htons(number); }

struct Condition {
  std::uint8_t mode = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};
inline Condition Any() { return {}; }
inline Condition Single(std::uint32_t value) { return {0, value, 0}; }
inline Condition Range(std::uint32_t upper, std::uint32_t lower) { return {2, upper, lower}; }
inline Condition List(std::uint32_t count, std::uint32_t firstEntry) {
  return {1, count, firstEntry};
}

struct Rule {
  std::uint32_t protocol = 0;
  std::uint32_t action = 0;
  std::uint32_t direction = 3;
  std::uint32_t flags = 0;
  std::uint32_t ruleId = 0;
  std::uint32_t blockedHits = 0;
  std::uint32_t passedHits = 0;
  Condition local;   // 28
  Condition second;  // 37
  Condition third;   // 46
  Condition fourth;  // 55
  std::string programName;
  std::uint32_t textOffset = 0;
  // ICMP masks over bytes 46-53; used instead of `third` when set.
  bool icmpMasks = false;
  std::uint32_t icmpTypes = 0;
  std::uint32_t icmpCodes = 0;
};

inline void PutSpec(Bytes& out, std::size_t at, const Condition& condition) {
  PutLe(out, at, condition.mode, 1);
  PutLe(out, at + 1, condition.first, 4);
  PutLe(out, at + 5, condition.second, 4);
}

// The 100-byte rule record.
inline Bytes RuleBytes(const Rule& r) {
  Bytes out(100);
  PutLe(out, 0, r.protocol, 4);
  PutLe(out, 4, r.action, 4);
  PutLe(out, 8, r.direction, 4);
  PutLe(out, 12, r.flags, 4);
  PutLe(out, 16, r.ruleId, 4);
  PutLe(out, 20, r.blockedHits, 4);
  PutLe(out, 24, r.passedHits, 4);
  PutSpec(out, 28, r.local);
  PutSpec(out, 37, r.second);
  PutSpec(out, 46, r.third);
  PutSpec(out, 55, r.fourth);
  if (r.icmpMasks) {
    PutLe(out, 46, r.icmpTypes, 4);
    PutLe(out, 50, r.icmpCodes, 4);
  }
  for (std::size_t i = 0; i < r.programName.size() && i < 31; ++i)
    out[64 + i] = std::byte(r.programName[i]);
  PutLe(out, 96, r.textOffset, 4);
  return out;
}

// The fixture rule as the code's record, read from its bytes.
inline PacketRule ToPacketRule(const Rule& rule) { return *DecodePacketRule(RuleBytes(rule)); }

// Tables by protocol: 0 IP, 1 ICMP, 2 IGMP, 3 TCP, 4 UDP.
struct BlockTables {
  std::vector<Rule> ip, icmp, igmp, tcp, udp;
  std::vector<std::uint32_t> pool;
};

// The block as the desktop program lays it out: header, then the tables IP, ICMP, IGMP, TCP,
// UDP one after another, then the pool.
inline Bytes DesktopBlock(const BlockTables& t) {
  Bytes body;
  std::uint32_t offsets[5] = {};  // by protocol number
  const std::vector<Rule>* tables[5] = {&t.ip, &t.icmp, &t.igmp, &t.tcp, &t.udp};
  for (int protocol : {0, 1, 2, 3, 4}) {
    offsets[protocol] = static_cast<std::uint32_t>(body.size());
    AppendLe(body, tables[protocol]->size(), 4);
    for (const Rule& rule : *tables[protocol]) {
      const Bytes bytes = RuleBytes(rule);
      body.insert(body.end(), bytes.begin(), bytes.end());
    }
  }
  const auto poolOffset = static_cast<std::uint32_t>(body.size());
  for (std::uint32_t value : t.pool) AppendLe(body, value, 4);

  Bytes block(36);
  PutLe(block, 0, 36 + body.size(), 4);  // TotalSize
  PutLe(block, 4, 77, 4);                // RefCount: whatever the sender puts here
  PutLe(block, 8, offsets[3], 4);        // TCP
  PutLe(block, 12, offsets[4], 4);       // UDP
  PutLe(block, 16, offsets[0], 4);       // IP
  PutLe(block, 20, offsets[1], 4);       // ICMP
  PutLe(block, 24, offsets[2], 4);       // IGMP
  PutLe(block, 28, 4 * t.pool.size(), 4);
  PutLe(block, 32, poolOffset, 4);
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// Application rules. A section's conditions; the IP section has no ports.
struct AppSection {
  std::uint32_t kinds = 0;
  Condition local;
  Condition localPort;
  Condition remote;
  Condition remotePort;
};

struct AppRuleFixture {
  std::uint32_t ruleId = 0;
  std::string path;
  std::uint32_t matchAction = 0;
  std::uint32_t defaultAction = 0;
  std::uint32_t flags = 0;
  std::uint32_t access = 0;
  AppSection ip, tcp, udp;
};

// The block as the desktop program sends it: a 24-byte header, the 158-byte rules from
// offset 0, then the pool: the list values first (indexed in 32-bit units), then the paths
// (addressed by byte offset), each with its NUL.
inline Bytes AppBlock(const std::vector<AppRuleFixture>& rules,
                      const std::vector<std::uint32_t>& values = {}) {
  Bytes pool;
  for (std::uint32_t value : values) AppendLe(pool, value, 4);
  std::vector<std::uint32_t> pathOffsets;
  for (const auto& rule : rules) {
    pathOffsets.push_back(static_cast<std::uint32_t>(pool.size()));
    for (char c : rule.path) pool.push_back(std::byte(c));
    pool.push_back(std::byte{0});
  }
  Bytes body;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const AppRuleFixture& r = rules[i];
    Bytes rec(158);
    PutLe(rec, 0, r.ruleId, 4);
    PutLe(rec, 4, pathOffsets[i], 4);
    PutLe(rec, 8, r.matchAction, 4);
    PutLe(rec, 12, r.defaultAction, 4);
    PutLe(rec, 16, r.flags, 4);
    PutLe(rec, 20, r.access, 4);
    PutLe(rec, 24, r.ip.kinds, 4);
    PutSpec(rec, 28, r.ip.local);
    PutSpec(rec, 37, r.ip.remote);
    PutLe(rec, 46, r.tcp.kinds, 4);
    PutSpec(rec, 50, r.tcp.local);
    PutSpec(rec, 59, r.tcp.localPort);
    PutSpec(rec, 68, r.tcp.remote);
    PutSpec(rec, 77, r.tcp.remotePort);
    PutLe(rec, 86, r.udp.kinds, 4);
    PutSpec(rec, 90, r.udp.local);
    PutSpec(rec, 99, r.udp.localPort);
    PutSpec(rec, 108, r.udp.remote);
    PutSpec(rec, 117, r.udp.remotePort);
    body.insert(body.end(), rec.begin(), rec.end());
  }
  const std::size_t poolOffset = body.size();
  body.insert(body.end(), pool.begin(), pool.end());
  Bytes block(24);
  PutLe(block, 0, 24 + body.size(), 4);  // TotalSize
  PutLe(block, 4, 5, 4);                 // RefCount: overwritten when installed
  PutLe(block, 8, rules.size(), 4);
  PutLe(block, 12, 0, 4);  // rules offset
  PutLe(block, 16, pool.size(), 4);
  PutLe(block, 20, poolOffset, 4);
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// Frames: a 14-byte Ethernet header, a 20-byte IPv4 header, then the transport header.
struct FrameSpec {
  std::uint8_t protocol = 6;
  const char* source = "10.0.0.2";
  const char* destination = "10.0.0.1";
  std::uint16_t sourcePort = 40000;
  std::uint16_t destinationPort = 80;
  std::uint8_t tcpFlags = 0x10;  // ACK
  std::uint8_t icmpType = 8;
  std::uint8_t icmpCode = 0;
  std::size_t payload = 0;
  std::uint16_t etherType = 0x0800;
  std::uint32_t tcpSequence = 0;
};

inline Bytes Frame(const FrameSpec& f) {
  Bytes ip(20);
  ip[0] = std::byte{0x45};
  ip[8] = std::byte{64};  // TTL
  ip[9] = std::byte{f.protocol};
  const std::uint32_t src = Ip(f.source), dst = Ip(f.destination);
  PutLe(ip, 12, src, 4);
  PutLe(ip, 16, dst, 4);
  Bytes transport;
  if (f.protocol == 6) {
    transport.resize(20);
    PutLe(transport, 0, Port(f.sourcePort), 2);
    PutLe(transport, 2, Port(f.destinationPort), 2);
    PutLe(transport, 4, f.tcpSequence, 4);
    transport[12] = std::byte{0x50};
    transport[13] = std::byte{f.tcpFlags};
  } else if (f.protocol == 17) {
    transport.resize(8);
    PutLe(transport, 0, Port(f.sourcePort), 2);
    PutLe(transport, 2, Port(f.destinationPort), 2);
  } else if (f.protocol == 1) {
    transport.resize(8);
    transport[0] = std::byte{f.icmpType};
    transport[1] = std::byte{f.icmpCode};
  } else {
    transport.resize(8);
  }
  transport.resize(transport.size() + f.payload);
  const std::size_t total = ip.size() + transport.size();
  ip[2] = std::byte((total >> 8) & 0xFF);  // total length, network order
  ip[3] = std::byte(total & 0xFF);

  Bytes frame(14);
  frame[12] = std::byte(f.etherType >> 8);
  frame[13] = std::byte(f.etherType & 0xFF);
  frame.insert(frame.end(), ip.begin(), ip.end());
  frame.insert(frame.end(), transport.begin(), transport.end());
  return frame;
}

}  // namespace pylo::testing
