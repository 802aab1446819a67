// The texts the monitor's views build from an endpoint record.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "driver/logic/connection_entry.h"

namespace kest {

// The TCP state words, by State 0 to 11.
inline constexpr std::array<const char*, 12> kStateNames = {
    "断开",      "侦听",     "发送中", "接收中",   "连接",     "完成断开1",
    "完成断开2", "等待断开", "断开中", "最后应答", "时间等待", "删除TCB"};

// An entry the daemon could not place (State with all bits set): every view skips it.
inline constexpr std::uint32_t kUnplacedState = 0xFFFFFFFF;

// The words the entry texts are made of, in the current language. A refresh takes them once,
// not once per entry: a translation is a search through the language file.
struct EntryWords {
  static EntryWords Translated();

  std::array<QString, kStateNames.size()> states;
  QString unknownState;    // "未知", for a state the table has no word for
  QString listening;       // "侦听"
  QString bound;           // "绑定"
  QString trafficPattern;  // " 发送 %s 接收 %s"
  // The pattern cut at its two "%s", when it has them.
  std::optional<std::array<QString, 3>> trafficPieces;
};

// The word for a state; one the table has no word for reads "未知(n)".
QString StateName(std::uint32_t state, const EntryWords& words = EntryWords::Translated());

// Whole number with thousands separated by ",": "1,234,567", "-2,147,483,648".
QString GroupedNumber(std::int64_t value);
// The same for a 64-bit byte count, which may exceed the signed range.
QString GroupedCount(std::uint64_t value);

// The owner's name, "Unknown" when the record has none.
QString EntryProcessName(const pylo::ConnectionEntry& entry);
// " 发送 1,024 接收 2,048".
QString TrafficText(const pylo::ConnectionEntry& entry,
                    const EntryWords& words = EntryWords::Translated());
// "sshd (812)", or "Unknown" when the record has no name.
QString ProcessText(const pylo::ConnectionEntry& entry);
// Address and named port, "192.168.0.2:http(80)".
QString LocalEndpointText(const pylo::ConnectionEntry& entry);
QString RemoteEndpointText(const pylo::ConnectionEntry& entry);
// The entry's line under its program in the programs tree.
QString TreeChildText(const pylo::ConnectionEntry& entry,
                      const EntryWords& words = EntryWords::Translated());

// A port text made comparable as a number: the service suffix from the first "(" on is cut
// (at most 20 characters) and "0" put in front up to seven characters.
QString NormalizePortText(QString text);

}  // namespace kest
