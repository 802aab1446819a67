// Every kind of rule shown in the editor and stored back with nothing touched comes back as
// it went in, byte for byte, in both modes.
#include <QTest>

#include "tests/app/ui/editor/editor_fixture.h"
#include "tests/app/ui/editor/editor_rules.h"

namespace kest::testing {
namespace {

// Values put in rule.protocol; the same five constants appear in rule_summary_test.cpp, where kTcp
// = 3 indexes the "TCP" caption.
constexpr std::uint32_t kIp = 0, kIcmp = 1, kIgmp = 2, kTcp = 3, kUdp = 4;

// Base item for every packet case: id, hit counts, description and reserved bytes get non-zero,
// recognisable values, so a round trip that dropped or reset any of them makes ComparePacketItems
// fail.
PacketRuleItem PacketRule(std::uint32_t protocol, const char* name) {
  PacketRuleItem item;
  item.rule.protocol = protocol;
  item.rule.ruleId = 0x5A3C1234;  // carried along, never edited
  item.rule.blockedHits = 17;
  item.rule.passedHits = 99;
  item.name = name;
  // The CRLF in the description makes the comparison also cover line ends passing through the
  // editor unchanged.
  item.description = std::string("about ") + name + "\r\nsecond line";
  item.reserved = {1, 2, 3, 4};
  return item;
}

// Keeps a list condition consistent: the condition records the count through ListOf(values.size())
// and the item holds the values, so for three values the condition is ListOf(3) and Values(list)
// has three entries.
void SetList(PacketRuleItem& item, PacketList list, std::vector<std::uint32_t> values) {
  ConditionOf(item.rule, list) = ListOf(values.size());
  item.Values(list) = std::move(values);
}

std::vector<std::uint32_t> ManyAddresses(int count) {
  std::vector<std::uint32_t> values;
  for (int i = 0; i < count; ++i) {
    values.push_back(
        Ip(("10." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + ".7").c_str()));
  }
  return values;
}

// `why` names the case in the log when its comparison fails, since one test function runs every
// case in a loop.
struct PacketCase {
  const char* why;
  PacketRuleItem item;
};

// The cases mix protocol, action, direction, flags and conditions so that singles, ranges, lists,
// ICMP masks, program-level rules and long, non-ASCII or non-UTF-8 texts are all covered.
std::vector<PacketCase> PacketCases() {
  std::vector<PacketCase> cases;
  {
    PacketRuleItem item = PacketRule(kIp, "ip single remote, two local");
    item.rule.direction = pylo::kDirectionInbound | pylo::kDirectionOutbound;
    item.rule.flags = pylo::kRuleFlagLog;
    item.rule.condition2 = Single(Ip("8.8.8.8"));
    SetList(item, PacketList::kLocalAddress, {Ip("192.168.1.10"), Ip("172.16.0.1")});
    cases.push_back({"IP: a single remote address and a list of local ones", item});
  }
  {
    PacketRuleItem item = PacketRule(kIcmp, "icmp some types");
    item.rule.action = pylo::kActionBlock;
    item.rule.localAddress = Single(Ip("10.0.0.2"));
    // condition2 holds an address range here and a port range in the UDP case, so the same slot
    // carries different kinds of value by protocol.
    item.rule.condition2 = Range(Ip("10.1.0.0"), Ip("10.1.255.255"));
    // Type bits 0, 8 and 18 and code bits 0 and 3: a sparse choice, set against the full masks of
    // the next case.
    SetIcmpMasks(item.rule, 1u << 0 | 1u << 8 | 1u << 18, 1u << 0 | 1u << 3);
    cases.push_back({"ICMP: chosen types and codes, a remote range", item});
  }
  {
    PacketRuleItem item = PacketRule(kIcmp, "icmp all");
    item.rule.action = pylo::kActionAsk;
    // Every one of the 32 type bits and the low 16 code bits set, so both masks are full.
    SetIcmpMasks(item.rule, 0xFFFFFFFF, 0xFFFF);
    cases.push_back({"ICMP: all types and all codes", item});
  }
  {
    PacketRuleItem item = PacketRule(kIp, "ip local range");
    // ShowLocalAddresses reports a range as not specified and StoreLocalAddresses(false, ...)
    // stores any, so this case passes only if storing back leaves a local range it never showed
    // alone.
    item.rule.localAddress = Range(Ip("10.0.0.1"), Ip("10.0.0.50"));
    cases.push_back({"IP: a local range, which the page cannot show, is kept", item});
  }
  {
    PacketRuleItem item = PacketRule(kIgmp, "igmp");
    item.rule.action = pylo::kActionLogAndGoOn;
    // Two flag bits at once, one of them the disabled bit, with no condition set at all.
    item.rule.flags = pylo::kRuleFlagAlarm | pylo::kRuleFlagDisabled;
    item.rule.direction = pylo::kDirectionInbound;
    cases.push_back({"IGMP: no conditions, alarm and the disabled bit", item});
  }
  {
    PacketRuleItem item = PacketRule(kTcp, "tcp program");
    item.rule.action = pylo::kActionAsk;
    // 0x1F sets the low five direction bits at once, more than the two named constants.
    item.rule.direction = 0x1F;
    item.rule.flags = pylo::kRuleFlagProgramLevel | pylo::kRuleFlagLog | pylo::kRuleFlagAlarm;
    // Program-level rule with a program name plus a three-address remote list, a remote port
    // range, a local port list and a single local address, so every condition slot is filled.
    SetProgram(item.rule, "curl");
    SetList(item, PacketList::kRemoteAddress, {Ip("1.1.1.1"), Ip("9.9.9.9"), Ip("8.8.4.4")});
    item.rule.condition4 = Range(Port(1000), Port(40000));
    SetList(item, PacketList::kLocalPort, {Port(80), Port(8080)});
    item.rule.localAddress = Single(Ip("192.168.1.10"));
    cases.push_back({"TCP: one program, every condition, lists and a port range", item});
  }
  {
    PacketRuleItem item = PacketRule(kUdp, "udp all programs");
    item.rule.action = pylo::kActionLogAndGoOn;
    item.rule.direction = pylo::kDirectionOutbound | 1u << 3;  // the fourth box, hidden for UDP
    item.rule.flags = pylo::kRuleFlagProgramLevel;
    item.rule.condition4 = Single(Port(53));
    item.rule.condition2 = Range(Port(5000), Port(5010));
    item.rule.localAddress = Single(Ip("203.0.113.5"));  // not one of the machine's now
    cases.push_back(
        {"UDP: all programs, a hidden condition bit, ports, a local address the machine lost",
         item});
  }
  {
    // The name given here is overwritten just below; this case stresses sizes and characters, not
    // rule settings.
    PacketRuleItem item = PacketRule(kTcp, "");
    // 10,000 bytes of one letter followed by multi-byte UTF-8, a 0x01 byte and a tab, so neither
    // length nor character class may be trimmed on the way through.
    item.name = std::string(10000, 'n') + "名称\x01\t";
    // CRLF, a 0x02 byte and a tab, then 10,000 bytes: the description counterpart of the name
    // above.
    item.description = "说明\r\n\x02 ctl\tand tab\r\n" + std::string(10000, 'd');
    item.rule.flags = pylo::kRuleFlagProgramLevel;
    SetProgram(item.rule, "程序名称.bin");  // 15 bytes of UTF-8
    SetList(item, PacketList::kRemoteAddress, ManyAddresses(1000));
    std::vector<std::uint32_t> ports;
    // Ports 7, 14, ..., 7000: a thousand distinct values, all within 16 bits.
    for (int port = 1; port <= 1000; ++port) ports.push_back(Port(port * 7));
    SetList(item, PacketList::kRemotePort, ports);
    cases.push_back({"long texts, non-ASCII and control characters, 1,000-entry lists", item});
  }
  {
    PacketRuleItem item = PacketRule(kTcp, "bytes the boxes cannot show");
    // 0xFF and 0xFE can never appear in UTF-8, so any decode and re-encode on the way would change
    // these bytes.
    item.name = "bad \xff\xfe utf-8";
    // 0xC3 opens a two-byte sequence but is followed by a space; the lone CR and lone LF check
    // that line ends are not turned into CRLF.
    item.description = "\xc3 lone\rCR and lone\nLF";
    item.rule.flags = pylo::kRuleFlagProgramLevel;
    // The literal is split so the escape \xff does not swallow the following b as another hex
    // digit; the program is the three bytes a, 0xFF, b.
    SetProgram(item.rule,
               "a\xff"
               "b");
    cases.push_back({"texts that are not UTF-8 pass through untouched", item});
  }
  return cases;
}

// Base application rule: id, flags, access, both actions and the per-protocol kinds are set while
// every address and port condition keeps its default, the case named "every condition any".
AppRuleItem AppRule() {
  AppRuleItem item;
  item.path = "/usr/bin/curl";
  item.rule.ruleId = 0x12345678;
  item.rule.flags = pylo::kAppRuleFlagLog;
  item.rule.access = 0x17;
  item.rule.matchAction = 1;
  item.rule.defaultAction = 2;
  item.rule.ip.kinds = pylo::kRequestReceive | pylo::kRequestSend;
  item.rule.tcp.kinds = 15;
  item.rule.udp.kinds = 19;
  return item;
}

struct AppCase {
  const char* why;
  AppRuleItem item;
};

// Two cases: the base rule, and one that fills every address and port condition of the TCP and UDP
// pages and both of the IP page, mixing singles, ranges and lists.
std::vector<AppCase> AppCases() {
  std::vector<AppCase> cases;
  cases.push_back({"every condition any", AppRule()});
  AppRuleItem full = AppRule();
  full.rule.matchAction = 2;
  full.rule.defaultAction = 0;
  full.rule.tcp.kinds = pylo::kRequestConnect | pylo::kRequestReceive;
  full.rule.udp.kinds = pylo::kRequestOpen;
  full.rule.ip.kinds = pylo::kRequestSend;
  // As with SetList, the count in ListOf(2) and the stored values are set together so they agree.
  full.rule.ip.remoteAddress = ListOf(2);
  full.Values(AppList::kIpRemoteAddress) = {Ip("1.2.3.4"), Ip("5.6.7.8")};
  full.rule.tcp.localAddress = ListOf(2);
  full.Values(AppList::kTcpLocalAddress) = {Ip("192.168.1.10"), Ip("172.16.0.1")};
  full.rule.tcp.localPort = Single(Port(22));
  full.rule.tcp.remoteAddress = Range(Ip("10.0.0.1"), Ip("10.0.0.9"));
  full.rule.tcp.remotePort = ListOf(3);
  full.Values(AppList::kTcpRemotePort) = {Port(80), Port(443), Port(8080)};
  full.rule.udp.localPort = Range(Port(1000), Port(2000));
  full.rule.udp.remoteAddress = Single(Ip("8.8.8.8"));
  full.rule.udp.remotePort = Single(Port(53));
  full.rule.udp.localAddress = Single(Ip("172.16.0.1"));
  full.rule.ip.localAddress = Range(Ip("10.0.0.1"), Ip("10.0.0.50"));
  cases.push_back({"every tree page holding a condition", full});
  return cases;
}

// The application tree's pages in walking order, an empty parent meaning a top-level node; the
// first node comes again at the end so the last IP page is left, and so stored, too.
const QList<QPair<QString, QString>> kTreePages = {
    {"", "符合规则时"},     {"", "不符合规则时"}, {"TCP", "访问审核设置"}, {"TCP", "本地地址"},
    {"TCP", "对方地址"},    {"TCP", "本地端口"},  {"TCP", "对方端口"},     {"UDP", "访问审核设置"},
    {"UDP", "本地地址"},    {"UDP", "对方地址"},  {"UDP", "本地端口"},     {"UDP", "对方端口"},
    {"IP", "访问审核设置"}, {"IP", "本地地址"},   {"IP", "对方地址"},      {"", "符合规则时"}};

}  // namespace

// Each case gets a fresh EditorFixture, so nothing from one case reaches the next; a case loads
// the frame's copy, shows it with ShowXRule(false), accepts with Ok() and compares the copy with
// the original.
class RuleEditorRoundTripTest : public QObject {
  Q_OBJECT

 private slots:
  // The plainest round trip: load, show, accept with OK without touching anything, then compare
  // field by field.
  void packetRulesComeBackUnchanged() {
    for (const PacketCase& c : PacketCases()) {
      EditorFixture f;
      f.frame->PacketCopy() = c.item;
      f.frame->ShowPacketRule(false);
      f.Ok();
      // QCOMPARE returns from the test function on failure, so a dialog that was not accepted
      // stops the loop before the item comparison and before any later case.
      QCOMPARE(f.dialog.result(), int(QDialog::Accepted));
      ComparePacketItems(f.frame->PacketCopy(), c.item);
      // currentTestFailed stays true for the rest of the test function once any check has failed,
      // and the case's `why` is logged after each comparison from then on.
      if (QTest::currentTestFailed()) qWarning("case: %s", c.why);
    }
  }

  // Every page listed in PageList is opened, by its own text, before OK, so each page of the
  // packet rule is loaded and left, not only the one first shown.
  void packetRulesSurviveWalkingEveryPage() {
    for (const PacketCase& c : PacketCases()) {
      EditorFixture f;
      f.frame->PacketCopy() = c.item;
      f.frame->ShowPacketRule(false);
      // count() is read again on each pass; pages are opened by their list text, as a user would
      // pick them.
      for (int i = 0; i < f.List("PageList")->count(); ++i) {
        f.OpenPage(f.List("PageList")->item(i)->text());
      }
      f.Ok();
      ComparePacketItems(f.frame->PacketCopy(), c.item);
      if (QTest::currentTestFailed()) qWarning("case: %s", c.why);
    }
  }

  // Each application case runs twice, straight to OK and after walking the tree, with a new
  // fixture each time.
  void appRulesComeBackUnchanged() {
    for (const AppCase& c : AppCases()) {
      for (const bool walk : {false, true}) {
        EditorFixture f;
        f.frame->AppCopy() = c.item;
        f.frame->ShowAppRule(false);
        // Walking loads every page and stores it again on leaving; OK stores the last.
        if (walk) {
          // The last entry of kTreePages repeats the first node, which leaves the last IP page so
          // its contents are stored.
          for (const auto& [parent, node] : kTreePages) f.OpenNode(parent, node);
          // Ends on the UDP remote port page, which the full case fills with a single port of 53,
          // so the store done by OK itself has a condition to keep.
          f.OpenNode("UDP", "对方端口");
        }
        f.Ok();
        CompareAppItems(f.frame->AppCopy(), c.item);
        // walk is promoted to int through the varargs, so it prints as 0 or 1.
        if (QTest::currentTestFailed()) qWarning("case: %s, walked: %d", c.why, walk);
      }
    }
  }
};

}  // namespace kest::testing

QTEST_MAIN(kest::testing::RuleEditorRoundTripTest)
#include "rule_editor_round_trip_qtest.moc"
