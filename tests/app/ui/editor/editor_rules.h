// Rules written out field by field for the rule editor's tests.
#pragma once

#include <QTest>
#include <cstring>
#include <string>

#include "app/link/address_text.h"
#include "app/link/rule_lists.h"
#include "app/ui/editor/rule_sections.h"
#include "driver/logic/request_judge.h"

namespace kest::testing {

// Goes through the app's own text conversion, so expected values are built the way the editor
// builds them.
inline std::uint32_t Ip(const char* text) { return TextToAddress(text); }
inline std::uint32_t Port(int port) { return TextToPort(std::to_string(port)); }
// MatchSpec fields are mode, first and second, as CompareConditions reads them. Any is all zeros,
// and Single puts the value in first with mode 0.
inline pylo::MatchSpec Any() { return {0, 0, 0}; }
inline pylo::MatchSpec Single(std::uint32_t value) { return {0, value, 0}; }
// Bounds in the record's order: the upper first.
inline pylo::MatchSpec Range(std::uint32_t low, std::uint32_t high) { return {2, high, low}; }
// A list condition has mode 1 and its entry count in first; the count is narrowed to 32 bits.
inline pylo::MatchSpec ListOf(std::size_t count) {
  return {1, static_cast<std::uint32_t>(count), 0};
}

inline void SetProgram(pylo::PacketRule& rule, const std::string& name) {
  // Zero-filling first means a shorter name ends in NUL bytes, so two equal names encode to equal
  // bytes. A name as long as the field, or longer, is cut to the field with no terminator.
  std::memset(rule.programName, 0, sizeof rule.programName);
  std::memcpy(rule.programName, name.data(), std::min(name.size(), sizeof rule.programName));
}

inline std::string ProgramOf(const pylo::PacketRule& rule) {
  // strnlen stops at the field's end when no NUL is found, so a full-length name is still read
  // correctly.
  return std::string(rule.programName, strnlen(rule.programName, sizeof rule.programName));
}

// Each encoded byte becomes two lowercase hex digits, high nibble first; for example, byte 0x3c
// gives "3c". Comparing these strings shows the whole record on a mismatch.
inline std::string Hex(const pylo::PacketRule& rule) {
  std::string text;
  for (const std::byte b : pylo::EncodePacketRule(rule)) {
    static const char kDigits[] = "0123456789abcdef";
    text += kDigits[static_cast<unsigned>(b) >> 4];
    text += kDigits[static_cast<unsigned>(b) & 15];
  }
  return text;
}

// Field by field, so a failure names what changed.
inline void ComparePacketItems(const PacketRuleItem& actual, const PacketRuleItem& expected) {
  QCOMPARE(QString::fromStdString(Hex(actual.rule)), QString::fromStdString(Hex(expected.rule)));
  QCOMPARE(actual.name, expected.name);
  QCOMPARE(actual.description, expected.description);
  for (std::size_t i = 0; i < kPacketListCount; ++i) QCOMPARE(actual.lists[i], expected.lists[i]);
  QCOMPARE(actual.reserved, expected.reserved);
}

inline void CompareConditions(const pylo::MatchSpec& actual, const pylo::MatchSpec& expected) {
  // Packed fields are read into aligned copies.
  QCOMPARE(std::uint8_t{actual.mode}, std::uint8_t{expected.mode});
  QCOMPARE(std::uint32_t{actual.first}, std::uint32_t{expected.first});
  QCOMPARE(std::uint32_t{actual.second}, std::uint32_t{expected.second});
}

inline void CompareAppItems(const AppRuleItem& actual, const AppRuleItem& expected) {
  // Each field is checked on its own before the whole-item comparison, so a failure names the
  // field that differs.
  QCOMPARE(std::uint32_t{actual.rule.matchAction}, std::uint32_t{expected.rule.matchAction});
  QCOMPARE(std::uint32_t{actual.rule.defaultAction}, std::uint32_t{expected.rule.defaultAction});
  QCOMPARE(std::uint32_t{actual.rule.ip.kinds}, std::uint32_t{expected.rule.ip.kinds});
  QCOMPARE(std::uint32_t{actual.rule.tcp.kinds}, std::uint32_t{expected.rule.tcp.kinds});
  QCOMPARE(std::uint32_t{actual.rule.udp.kinds}, std::uint32_t{expected.rule.udp.kinds});
  for (const AppList list : kAppLists) {
    CompareConditions(ConditionOf(actual.rule, list), ConditionOf(expected.rule, list));
    QCOMPARE(actual.Values(list), expected.Values(list));
  }
  QCOMPARE(actual.path, expected.path);
  // The final equality catches any difference in fields not compared above.
  QVERIFY(actual == expected);
}

}  // namespace kest::testing
