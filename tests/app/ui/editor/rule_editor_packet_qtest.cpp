// Packet rules changed through the editor's controls and what OK stores from them.
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "app/ui/editor/up_down_button.h"
#include "tests/app/ui/editor/editor_fixture.h"
#include "tests/app/ui/editor/editor_rules.h"

namespace kest::testing {
namespace {

// Protocol values that also serve as ProtocolCombo indices, since SelectProtocol passes the same
// number as both.
constexpr std::uint32_t kIp = 0, kIcmp = 1, kTcp = 3, kUdp = 4;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// setCurrentIndex alone does not emit activated, the signal a user's pick sends. It is emitted by
// hand so the editor runs its protocol change.
void SelectProtocol(const EditorFixture& f, int protocol) {
  auto* combo = f.Find<QComboBox>("ProtocolCombo");
  combo->setCurrentIndex(protocol);
  emit combo->activated(protocol);
}

// A rule stored by one dialog and shown by a fresh one, as reopening it does.
void Reopen(EditorFixture& next, const PacketRuleItem& stored) {
  // The fixture's copy stands for the caller's rule and is shown with false, as an existing rule.
  next.frame->PacketCopy() = stored;
  next.frame->ShowPacketRule(false);
}

// A named rule of the given protocol, with every other field left at its default.
PacketRuleItem RuleOf(std::uint32_t protocol) {
  PacketRuleItem item;
  item.rule.protocol = protocol;
  item.name = "rule";
  return item;
}

}  // namespace

class RuleEditorPacketTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogTextsAndButtons() {
    EditorFixture f;
    QCOMPARE(f.dialog.objectName(), QStringLiteral("RuleD"));
    QCOMPARE(f.dialog.windowTitle(), Q("规则编辑"));
    QCOMPARE(f.frame->objectName(), QStringLiteral("Frame2"));
    QCOMPARE(f.Button("okButton")->text(), Q("确定"));
    QCOMPARE(f.Button("cancelButton")->text(), Q("取消"));
  }

  // A new rule shows IP, Pass, no boxes ticked, the whole system, any address and a default name,
  // on page 5. OK stores protocol, action, direction and flags as 0, together with the default
  // name.
  void newRuleShowsAndStoresTheDefaults() {
    EditorFixture f;
    f.frame->ShowPacketRule(true);
    QCOMPARE(f.Find<QComboBox>("ProtocolCombo")->currentText(), QStringLiteral("IP"));
    QVERIFY(f.Checked("PassOption"));
    for (const char* box :
         {"ReceiveBox", "SendBox", "ThirdConditionBox", "FourthConditionBox", "ServiceBox"}) {
      QVERIFY2(!f.Checked(box), box);
    }
    QVERIFY(f.Checked("WholeSystemOption"));
    QVERIFY(f.Checked("AllAddressesOption"));
    QVERIFY(!f.Checked("SpecifyLocalBox"));
    QCOMPARE(f.Edit("NameEdit")->text(), Q("应用程序访问网络时通知用户(TCP)"));
    QCOMPARE(f.Find<QPlainTextEdit>("DescriptionEdit")->toPlainText(), QString());
    // Page 5 belongs to the first item in the page list.
    QCOMPARE(f.frame->CurrentPage(), 5);
    QCOMPARE(f.Items("PageList"), QStringList({Q("过滤对象"), Q("处理方式"), Q("网络条件"),
                                               Q("对方地址"), Q("本地地址")}));
    f.Ok();
    const PacketRuleItem& stored = f.frame->PacketCopy();
    QCOMPARE(std::uint32_t{stored.rule.protocol}, 0u);
    QCOMPARE(std::uint32_t{stored.rule.action}, 0u);
    QCOMPARE(std::uint32_t{stored.rule.direction}, 0u);
    QCOMPARE(std::uint32_t{stored.rule.flags}, 0u);
    QCOMPARE(stored.name, std::string("应用程序访问网络时通知用户(TCP)"));
    QCOMPARE(stored.description, std::string());
  }

  // Index 2 (IGMP) gets only the three common pages. ICMP adds the address pages and the type/code
  // page, and TCP and UDP add the port pages. The third and fourth boxes are relabelled per
  // protocol, and UDP shows only the third.
  void pagesAndConditionBoxesFollowTheProtocol() {
    EditorFixture f;
    f.frame->ShowPacketRule(true);
    const QStringList common = {Q("过滤对象"), Q("处理方式"), Q("网络条件")};
    const QStringList addresses = {Q("对方地址"), Q("本地地址")};
    const QStringList ports = {Q("对方端口"), Q("本地端口")};
    SelectProtocol(f, 2);
    QCOMPARE(f.Items("PageList"), common);
    SelectProtocol(f, 1);
    QCOMPARE(f.Items("PageList"), common + addresses + QStringList{Q("类型代码")});
    QVERIFY(f.Hidden("ThirdConditionBox") && f.Hidden("FourthConditionBox"));
    SelectProtocol(f, 3);
    QCOMPARE(f.Items("PageList"), common + addresses + ports);
    QCOMPARE(f.Button("ThirdConditionBox")->text(), Q("连接时"));
    QCOMPARE(f.Button("FourthConditionBox")->text(), Q("请求连接时"));
    QVERIFY(!f.Hidden("ThirdConditionBox") && !f.Hidden("FourthConditionBox"));
    SelectProtocol(f, 4);
    QCOMPARE(f.Button("ThirdConditionBox")->text(), Q("作为服务时"));
    QVERIFY(!f.Hidden("ThirdConditionBox") && f.Hidden("FourthConditionBox"));
    QVERIFY(!f.Hidden("ReceiveBox") && !f.Hidden("SendBox") && !f.Hidden("ServiceBox"));

    // Each item opens its page; a click beside the items changes nothing.
    const struct {
      const char* item;
      int page;
    } pages[] = {{"过滤对象", 5}, {"处理方式", 6}, {"网络条件", 0}, {"对方地址", 1},
                 {"本地地址", 3}, {"对方端口", 2}, {"本地端口", 4}};
    for (const auto& page : pages) {
      // Each item opens its own page number; the condition pages use the same numbers as in
      // application mode.
      f.OpenPage(Q(page.item));
      QCOMPARE(f.frame->CurrentPage(), page.page);
    }
    // The type/code page exists only for ICMP, so the protocol is switched back before that page
    // is opened.
    SelectProtocol(f, 1);
    f.OpenPage(Q("类型代码"));
    QCOMPARE(f.frame->CurrentPage(), 7);
  }

  // Direction 0x0C ticks both TCP connection boxes. Switching to IP hides them but leaves them
  // ticked, so OK stores 0x0C unchanged.
  void hiddenConditionBoxesKeepTheirMarks() {
    EditorFixture f;
    PacketRuleItem rule = RuleOf(kTcp);
    rule.rule.direction = 0x0C;  // both TCP connection boxes
    Reopen(f, rule);
    SelectProtocol(f, kIp);
    QVERIFY(f.Hidden("ThirdConditionBox") && f.Checked("ThirdConditionBox"));
    f.Ok();
    QCOMPARE(std::uint32_t{f.frame->PacketCopy().rule.direction}, 0x0Cu);
  }

  void subnetIsStoredAsItsRange() {
    EditorFixture f;
    f.frame->ShowPacketRule(true);
    f.OpenPage(Q("对方地址"));
    f.Click("SubnetOption");
    QCOMPARE(f.Edit("AddressEdit2")->text(), QStringLiteral("255.255.255.0"));
    QCOMPARE(f.Find<QLabel>("AddressLabel1")->text(), Q("地址"));
    QCOMPARE(f.Find<QLabel>("AddressLabel2")->text(), Q("掩码"));
    f.Type("AddressEdit1", "192.168.1.77");
    f.Ok();
    const PacketRuleItem stored = f.frame->PacketCopy();
    CompareConditions(stored.rule.condition2, Range(Ip("192.168.1.0"), Ip("192.168.1.255")));

    EditorFixture reopened;
    Reopen(reopened, stored);
    QVERIFY(reopened.Checked("AddressRangeOption"));
    QCOMPARE(reopened.Edit("AddressEdit1")->text(), QStringLiteral("192.168.1.0"));
    QCOMPARE(reopened.Edit("AddressEdit2")->text(), QStringLiteral("192.168.1.255"));
    QCOMPARE(reopened.Find<QLabel>("AddressLabel1")->text(), Q("开始IP"));
  }

  // Each row gives the typed from and to values and the expected low and high. Reversed pairs are
  // swapped, and values far apart must keep their order.
  void rangesAreStoredInOrder_data() {
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::newRow("reversed addresses") << int(kIp) << "10.0.0.9"
                                        << "10.0.0.1"
                                        << "10.0.0.1"
                                        << "10.0.0.9";
    QTest::newRow("addresses far apart") << int(kIp) << "10.0.0.1"
                                         << "200.0.0.1"
                                         << "10.0.0.1"
                                         << "200.0.0.1";
    QTest::newRow("ports 1000 to 40000") << int(kTcp) << "1000"
                                         << "40000"
                                         << "1000"
                                         << "40000";
    QTest::newRow("reversed ports") << int(kUdp) << "40000"
                                    << "1000"
                                    << "1000"
                                    << "40000";
  }
  void rangesAreStoredInOrder() {
    QFETCH(int, protocol);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, low);
    QFETCH(QString, high);
    EditorFixture f;
    Reopen(f, RuleOf(static_cast<std::uint32_t>(protocol)));
    // IP rules store the remote address range in condition2; TCP and UDP rules store the remote
    // port range in condition4.
    const bool ports = protocol != int(kIp);
    if (ports) {
      f.OpenPage(Q("对方端口"));
      f.Click("RemotePortRangeOption");
      QCOMPARE(f.Find<QLabel>("RemoteStartLabel")->text(), Q("开始"));
      f.Type("RemoteStartEdit", from);
      f.Type("RemoteEndEdit", to);
    } else {
      f.OpenPage(Q("对方地址"));
      f.Click("AddressRangeOption");
      f.Type("AddressEdit1", from);
      f.Type("AddressEdit2", to);
    }
    f.Ok();
    const PacketRuleItem stored = f.frame->PacketCopy();
    const pylo::MatchSpec expected =
        ports ? Range(TextToPort(low.toStdString()), TextToPort(high.toStdString()))
              : Range(Ip(low.toUtf8()), Ip(high.toUtf8()));
    CompareConditions(ports ? stored.rule.condition4 : stored.rule.condition2, expected);

    // A fresh dialog must show the stored low and high, proving the order survived the store.
    EditorFixture reopened;
    Reopen(reopened, stored);
    QCOMPARE(reopened.Edit(ports ? "RemoteStartEdit" : "AddressEdit1")->text(), low);
    QCOMPARE(reopened.Edit(ports ? "RemoteEndEdit" : "AddressEdit2")->text(), high);
  }

  void listsThroughTheEntryDialog() {
    EditorFixture f;
    Reopen(f, RuleOf(kTcp));
    f.OpenPage(Q("对方地址"));
    f.Click("AddressListOption");
    QVERIFY(!f.Hidden("RemoteAddressList") && f.Hidden("AddressEdit1"));
    f.entries = {Q("1.2.3.4"), Q("5.6.7.8"), Q("1.2.3.4"), std::nullopt};
    for (int i = 0; i < 4; ++i) f.Click("RemoteAddressAdd");
    QCOMPARE(f.Items("RemoteAddressList"), QStringList({"1.2.3.4", "5.6.7.8"}));
    f.OpenPage(Q("本地端口"));
    f.Click("LocalPortListOption");
    f.entries = {Q("80")};
    f.Click("LocalPortAdd");
    QCOMPARE(f.askedModes,
             std::vector<InputMode>({InputMode::kAddress, InputMode::kAddress, InputMode::kAddress,
                                     InputMode::kAddress, InputMode::kPort}));
    // The summary shows the remote list's addresses in brackets and the local port list.
    QVERIFY(f.frame->SummaryText().contains("[1.2.3.4],[5.6.7.8]"));
    QVERIFY(f.frame->SummaryText().contains(Q("本地端口为[80]")));
    // "-" with nothing selected removes nothing.
    f.Click("RemoteAddressRemove");
    QCOMPARE(f.List("RemoteAddressList")->count(), 2);
    f.SelectItem("RemoteAddressList", "1.2.3.4");
    f.Click("RemoteAddressRemove");
    QCOMPARE(f.Items("RemoteAddressList"), QStringList({"5.6.7.8"}));
    f.Ok();

    // One item each: single values, shown back as "指定地址" and "指定".
    const PacketRuleItem stored = f.frame->PacketCopy();
    CompareConditions(stored.rule.condition3, Single(Ip("5.6.7.8")));
    CompareConditions(stored.rule.condition2, Single(Port(80)));
    // No list values remain once the list has shrunk to one item.
    QVERIFY(stored.Values(PacketList::kRemoteAddress).empty());
    EditorFixture reopened;
    Reopen(reopened, stored);
    QVERIFY(reopened.Checked("OneAddressOption"));
    QCOMPARE(reopened.Edit("AddressEdit1")->text(), QStringLiteral("5.6.7.8"));
    QVERIFY(reopened.Checked("LocalOnePortOption"));
    QCOMPARE(reopened.Edit("LocalStartEdit")->text(), QStringLiteral("80"));
  }

  // A stored list of three ports, minus the removed 2, becomes ListOf(2) with the values 1 and 3.
  // The new values replace the old ones rather than adding to them.
  void listsReplaceTheOldValues() {
    EditorFixture f;
    PacketRuleItem rule = RuleOf(kUdp);
    rule.rule.condition4 = ListOf(3);
    rule.Values(PacketList::kRemotePort) = {Port(1), Port(2), Port(3)};
    Reopen(f, rule);
    f.OpenPage(Q("对方端口"));
    f.SelectItem("RemotePortList", "2");
    f.Click("RemotePortRemove");
    f.Ok();
    CompareConditions(f.frame->PacketCopy().rule.condition4, ListOf(2));
    QCOMPARE(f.frame->PacketCopy().Values(PacketList::kRemotePort),
             std::vector<std::uint32_t>({Port(1), Port(3)}));
  }

  void unreadableBoxesStoreAny() {
    EditorFixture f;
    Reopen(f, RuleOf(kTcp));
    f.OpenPage(Q("对方地址"));
    f.Click("OneAddressOption");
    // Pasted text passes the key filter; the store reads what it can.
    f.Edit("AddressEdit1")->setText("no address");
    f.OpenPage(Q("对方端口"));
    f.Click("RemotePortRangeOption");
    f.Edit("RemoteStartEdit")->setText("x");
    f.Edit("RemoteEndEdit")->setText("");
    f.OpenPage(Q("本地端口"));
    f.Click("LocalOnePortOption");
    f.Edit("LocalStartEdit")->setText("8a0");
    f.Ok();
    const pylo::PacketRule& rule = f.frame->PacketCopy().rule;
    // The unreadable address, and the range with an unreadable start and an empty end, both store
    // Any. "8a0" yields port 80.
    CompareConditions(rule.condition3, Any());
    CompareConditions(rule.condition4, Any());
    CompareConditions(rule.condition2, Single(Port(80)));
  }

  void localAddresses() {
    // An address the machine no longer has is shown after its own ones and kept.
    EditorFixture f;
    PacketRuleItem rule = RuleOf(kIp);
    rule.rule.localAddress = ListOf(2);
    rule.Values(PacketList::kLocalAddress) = {Ip("8.8.8.8"), Ip("10.0.0.2")};
    Reopen(f, rule);
    QVERIFY(f.Checked("SpecifyLocalBox"));
    QCOMPARE(f.Items("LocalAddressList"),
             QStringList({"192.168.1.10", "10.0.0.2", "172.16.0.1", "8.8.8.8"}));
    QCOMPARE(f.CheckedItems("LocalAddressList"), QStringList({"10.0.0.2", "8.8.8.8"}));
    f.Ok();
    CompareConditions(f.frame->PacketCopy().rule.localAddress, ListOf(2));
    QCOMPARE(f.frame->PacketCopy().Values(PacketList::kLocalAddress),
             std::vector<std::uint32_t>({Ip("10.0.0.2"), Ip("8.8.8.8")}));
    // Unticked, it goes.
    EditorFixture unticked;
    Reopen(unticked, rule);
    // Unticking leaves one address, stored as a single value with no list values.
    unticked.CheckItem("LocalAddressList", "8.8.8.8", false);
    unticked.Ok();
    CompareConditions(unticked.frame->PacketCopy().rule.localAddress, Single(Ip("10.0.0.2")));
    QVERIFY(unticked.frame->PacketCopy().Values(PacketList::kLocalAddress).empty());

    // A stored range stays until the user ticks addresses in its place.
    PacketRuleItem ranged = RuleOf(kIp);
    ranged.rule.localAddress = Range(Ip("10.0.0.1"), Ip("10.0.0.50"));
    EditorFixture range;
    Reopen(range, ranged);
    // A stored range does not tick the box; ticking it by hand replaces the range with the first
    // machine address.
    QVERIFY(!range.Checked("SpecifyLocalBox"));
    range.Click("SpecifyLocalBox");
    range.Ok();
    CompareConditions(range.frame->PacketCopy().rule.localAddress, Single(Ip("192.168.1.10")));

    // Ticking the box by hand offers the machine's addresses with the first one ticked.
    EditorFixture fresh;
    fresh.frame->ShowPacketRule(true);
    QVERIFY(fresh.Hidden("LocalAddressList"));
    fresh.Click("SpecifyLocalBox");
    QVERIFY(!fresh.Hidden("LocalAddressList"));
    QCOMPARE(fresh.CheckedItems("LocalAddressList"), QStringList({"192.168.1.10"}));
    // The summary lists each ticked address in brackets, followed by a comma.
    QVERIFY(fresh.frame->SummaryText().endsWith(Q("本地地址为[192.168.1.10],")));
    fresh.CheckItem("LocalAddressList", "172.16.0.1", true);
    QVERIFY(fresh.frame->SummaryText().endsWith(Q("本地地址为[192.168.1.10],[172.16.0.1],")));
    fresh.Ok();
    CompareConditions(fresh.frame->PacketCopy().rule.localAddress, ListOf(2));
  }

  // Each action option stores its index, 0 to 3. Starting from Log|Disabled, the Log click unticks
  // Log and the Alarm click ticks Alarm. Disabled has no box clicked here and stays, giving
  // Alarm|Disabled.
  void actionsAndFlags() {
    const struct {
      const char* option;
      std::uint32_t action;
    } actions[] = {{"PassOption", 0}, {"BlockOption", 1}, {"AskOption", 2}, {"IgnoreOption", 3}};
    for (const auto& a : actions) {
      EditorFixture f;
      PacketRuleItem rule = RuleOf(kIp);
      rule.rule.flags = pylo::kRuleFlagLog | pylo::kRuleFlagDisabled;
      Reopen(f, rule);
      f.Click(a.option);
      f.Click("LogBox");  // unticks it
      f.Click("AlarmBox");
      f.Ok();
      const PacketRuleItem stored = f.frame->PacketCopy();
      QCOMPARE(std::uint32_t{stored.rule.action}, a.action);
      QCOMPARE(std::uint32_t{stored.rule.flags}, pylo::kRuleFlagAlarm | pylo::kRuleFlagDisabled);
      EditorFixture reopened;
      Reopen(reopened, stored);
      QVERIFY2(reopened.Checked(a.option), a.option);
      QVERIFY(!reopened.Checked("LogBox") && reopened.Checked("AlarmBox"));
    }
  }

  // The program-level flag with a program named "old" selects OneProgramOption and enables the
  // chooser button.
  void programObjects() {
    EditorFixture f;
    PacketRuleItem rule = RuleOf(kTcp);
    rule.rule.flags = pylo::kRuleFlagProgramLevel;
    SetProgram(rule.rule, "old");
    Reopen(f, rule);
    QVERIFY(f.Checked("OneProgramOption") && f.Button("ProgramChoose")->isEnabled());
    QCOMPARE(f.Edit("ProgramEdit")->text(), QStringLiteral("old"));
    // The chooser returns a 30-character file name under /usr/lib. The edit keeps 26 of its
    // characters, and those are what OK stores.
    f.chosenProgram = "/usr/lib/" + std::string(30, 'p');
    f.Click("ProgramChoose");
    QCOMPARE(f.Edit("ProgramEdit")->text(), QString(26, 'p'));
    QVERIFY(f.frame->SummaryText().contains(QString(26, 'p') + Q("访问网络")));
    f.Ok();
    QCOMPARE(ProgramOf(f.frame->PacketCopy().rule), std::string(26, 'p'));

    const struct {
      const char* why;
      QString typed;
      std::string stored;
    } texts[] = {
        {"31 bytes fit", QString(31, 'a'), std::string(31, 'a')},
        {"32 bytes do not", QString(32, 'b'), "old"},
        {"11 Chinese characters are 33 bytes", QString(11, QChar(0x7a0b)), "old"},
        {"10 of them are 30", QString(10, QChar(0x7a0b)), QString(10, QChar(0x7a0b)).toStdString()},
    };
    // setText clears the modified flag, so the flag is set again as typing would set it. The rows
    // show that text beyond 31 UTF-8 bytes leaves the old program stored.
    for (const auto& t : texts) {
      EditorFixture typed;
      Reopen(typed, rule);
      typed.Edit("ProgramEdit")->setText(t.typed);
      typed.Edit("ProgramEdit")->setModified(true);
      typed.Ok();
      QVERIFY2(ProgramOf(typed.frame->PacketCopy().rule) == t.stored, t.why);
    }

    EditorFixture all;
    Reopen(all, rule);
    // "All programs" stores an empty program but keeps the program-level flag, while the
    // whole-system option clears the flags to 0.
    all.Click("AllProgramsOption");
    QVERIFY(!all.Button("ProgramChoose")->isEnabled());
    all.Ok();
    QCOMPARE(ProgramOf(all.frame->PacketCopy().rule), std::string());
    QVERIFY(all.frame->PacketCopy().rule.flags & pylo::kRuleFlagProgramLevel);
    EditorFixture system;
    Reopen(system, rule);
    system.Click("WholeSystemOption");
    system.Ok();
    QCOMPARE(std::uint32_t{system.frame->PacketCopy().rule.flags}, 0u);
  }

  // Type mask 1<<8 and code mask 1<<0 tick one type and code 0. Ticking the type at bit 11 and
  // code 3 adds those two bits.
  void icmpTypesAndCodes() {
    EditorFixture f;
    PacketRuleItem rule = RuleOf(kIcmp);
    SetIcmpMasks(rule.rule, 1u << 8, 1u << 0);
    Reopen(f, rule);
    QVERIFY(!f.Checked("AllTypesBox") && !f.Hidden("TypeList"));
    QCOMPARE(f.CheckedItems("TypeList"), QStringList({Q("请求回显(Ping)")}));
    QVERIFY(!f.Checked("AllCodesBox"));
    QCOMPARE(f.CheckedItems("CodeList"), QStringList({"0"}));
    f.OpenPage(Q("类型代码"));
    f.CheckItem("TypeList", Q("超时"), true);
    f.CheckItem("CodeList", "3", true);
    QVERIFY(
        f.frame->SummaryText().endsWith(Q("ICMP类型:[请求回显(Ping)][超时]\r\nICMP代码:[0][3]")));
    f.Ok();
    QCOMPARE(pylo::IcmpTypes(f.frame->PacketCopy().rule), 1u << 8 | 1u << 11);
    QCOMPARE(pylo::IcmpCodes(f.frame->PacketCopy().rule), 1u << 0 | 1u << 3);

    EditorFixture all;
    Reopen(all, rule);
    // "All types" and "all codes" store the full masks 0xFFFFFFFF and 0xFFFF. Reopening such masks
    // ticks the All boxes and hides the lists.
    all.Click("AllTypesBox");
    all.Click("AllCodesBox");
    QVERIFY(all.Hidden("TypeList") && all.Hidden("CodeList"));
    all.Ok();
    QCOMPARE(pylo::IcmpTypes(all.frame->PacketCopy().rule), 0xFFFFFFFFu);
    QCOMPARE(pylo::IcmpCodes(all.frame->PacketCopy().rule), 0xFFFFu);
    EditorFixture reopened;
    Reopen(reopened, all.frame->PacketCopy());
    QVERIFY(reopened.Checked("AllTypesBox") && reopened.Hidden("TypeList"));
    QVERIFY(reopened.Checked("AllCodesBox") && reopened.Hidden("CodeList"));
  }

  // TCP conditions are remapped for ICMP. The remote address moves from condition3 to condition2,
  // the local address and condition4 become Any, and every values list is emptied, including the
  // local ports 80 and 81.
  void switchingTcpToIcmpRewritesTheConditions() {
    EditorFixture f;
    PacketRuleItem rule = RuleOf(kTcp);
    rule.rule.condition3 = Single(Ip("9.9.9.9"));
    rule.rule.condition2 = ListOf(2);
    rule.Values(PacketList::kLocalPort) = {Port(80), Port(81)};
    rule.rule.condition4 = Range(Port(1000), Port(2000));
    Reopen(f, rule);
    SelectProtocol(f, kIcmp);
    f.Ok();
    const PacketRuleItem stored = f.frame->PacketCopy();
    QCOMPARE(std::uint32_t{stored.rule.protocol}, kIcmp);
    CompareConditions(stored.rule.localAddress, Any());
    CompareConditions(stored.rule.condition2, Single(Ip("9.9.9.9")));  // the remote address
    // A new ICMP rule matches every type and code until narrowed.
    QCOMPARE(pylo::IcmpTypes(stored.rule), 0xFFFFFFFFu);
    QCOMPARE(pylo::IcmpCodes(stored.rule), 0xFFFFu);
    CompareConditions(stored.rule.condition4, Any());
    for (const auto& values : stored.lists) QVERIFY(values.empty());
  }

  // The start's first Up gives 2 and pulls the end along to 2. The end's Down stops at the start,
  // and the start's Down stops at 1.
  void upDownButtonsWriteTheirPositions() {
    EditorFixture f;
    Reopen(f, RuleOf(kTcp));
    f.OpenPage(Q("本地端口"));
    f.Click("LocalPortRangeOption");
    auto* start = f.Find<UpDownButton>("LocalStartUpDown");
    auto* end = f.Find<UpDownButton>("LocalEndUpDown");
    start->Up()->click();
    QCOMPARE(f.Edit("LocalStartEdit")->text(), QStringLiteral("2"));
    QCOMPARE(f.Edit("LocalEndEdit")->text(), QStringLiteral("2"));
    end->Down()->click();  // not below the start
    QCOMPARE(f.Edit("LocalEndEdit")->text(), QStringLiteral("2"));
    end->Up()->click();
    end->Up()->click();
    QCOMPARE(f.Edit("LocalEndEdit")->text(), QStringLiteral("4"));
    start->Down()->click();
    start->Down()->click();  // not below 1
    QCOMPARE(f.Edit("LocalStartEdit")->text(), QStringLiteral("1"));
    QCOMPARE(f.Edit("LocalEndEdit")->text(), QStringLiteral("4"));
    QVERIFY(f.frame->SummaryText().endsWith(Q("本地端口为从[1]到[4]")));
    // Typing does not move them: the next click goes on from their own position.
    f.Type("LocalStartEdit", "100");
    start->Up()->click();
    // The start's position was 1, so Up gives 2 regardless of the typed 100.
    QCOMPARE(f.Edit("LocalStartEdit")->text(), QStringLiteral("2"));
  }

  // Port edits drop every non-digit, and address edits drop everything but digits and dots:
  // "8.0a8" becomes 808 and "10.0.0.x1" becomes 10.0.0.1.
  void portBoxesTakeDigitsOnly() {
    EditorFixture f;
    Reopen(f, RuleOf(kTcp));
    f.Click("RemoteOnePortOption");
    f.Type("RemoteStartEdit", "8.0a8");
    QCOMPARE(f.Edit("RemoteStartEdit")->text(), QStringLiteral("808"));
    f.Click("OneAddressOption");
    f.Type("AddressEdit1", "10.0.0.x1");
    QCOMPARE(f.Edit("AddressEdit1")->text(), QStringLiteral("10.0.0.1"));
  }

  // The summary is rebuilt from the controls as they change. IGMP drops the address and port parts
  // and the hidden TCP box.
  void summaryFollowsTheControls() {
    EditorFixture f;
    f.frame->ShowPacketRule(true);
    SelectProtocol(f, kTcp);
    f.Click("OneProgramOption");
    f.Type("ProgramEdit", "app.exe");
    f.Click("ReceiveBox");
    f.Click("FourthConditionBox");
    f.Click("BlockOption");
    f.Click("LogBox");
    f.Click("AddressRangeOption");
    f.Type("AddressEdit1", "10.0.0.1");
    f.Type("AddressEdit2", "10.0.0.9");
    f.Click("RemotePortListOption");
    f.entries = {Q("80"), Q("8080")};
    f.Click("RemotePortAdd");
    f.Click("RemotePortAdd");
    QCOMPARE(f.frame->SummaryText(),
             Q("使用TCP协议,app.exe访问网络,\r\n当[接收数据][请求连接时]时\r\n"
               "拦截,并且记入日志,远程地址为从[10.0.0.1]到[10.0.0.9]\r\n远程端口为[80][8080]"));
    // SummaryText separates its lines with \r\n, and the summary box shows them as four lines.
    QCOMPARE(f.Find<QPlainTextEdit>("SummaryEdit")->toPlainText().split('\n').size(), 4);
    SelectProtocol(f, 2);  // IGMP: no addresses, no ports, the TCP boxes hidden
    QCOMPARE(f.frame->SummaryText(),
             Q("使用IGMP协议,app.exe访问网络,\r\n当[接收数据]时\r\n拦截,并且记入日志"));
  }

  // A stored \r\n shows as \n in the edit, and a Return typed there is stored back as \r\n.
  void editedTextsAreStored() {
    EditorFixture f;
    PacketRuleItem rule = RuleOf(kIp);
    rule.description = "one\r\ntwo";
    Reopen(f, rule);
    QCOMPARE(f.Find<QPlainTextEdit>("DescriptionEdit")->toPlainText(), QStringLiteral("one\ntwo"));
    auto* description = f.Find<QPlainTextEdit>("DescriptionEdit");
    description->moveCursor(QTextCursor::End);
    QTest::keyClick(description, Qt::Key_Return);
    QTest::keyClicks(description, "three");
    f.Type("NameEdit", "renamed");
    f.Ok();
    QCOMPARE(f.frame->PacketCopy().name, std::string("renamed"));
    QCOMPARE(f.frame->PacketCopy().description, std::string("one\r\ntwo\r\nthree"));
  }

  // Cancel drops the protocol, name, action and address changes. Escape also rejects, and in both
  // cases the caller's rule stays equal to what was passed in.
  void cancelStoresNothing() {
    PacketRuleItem caller = RuleOf(kTcp);
    caller.rule.condition3 = Single(Ip("1.1.1.1"));
    EditorFixture f;
    Reopen(f, caller);
    SelectProtocol(f, kIcmp);
    f.Edit("NameEdit")->setText("changed");
    f.Click("BlockOption");
    f.Click("AllAddressesOption");
    f.Cancel();
    QCOMPARE(f.dialog.result(), int(QDialog::Rejected));
    ComparePacketItems(f.frame->PacketCopy(), caller);

    EditorFixture escaped;
    Reopen(escaped, caller);
    escaped.Click("BlockOption");
    escaped.dialog.show();
    QTest::keyClick(&escaped.dialog, Qt::Key_Escape);
    QCOMPARE(escaped.dialog.result(), int(QDialog::Rejected));
    ComparePacketItems(escaped.frame->PacketCopy(), caller);
  }
};

}  // namespace kest::testing

QTEST_MAIN(kest::testing::RuleEditorPacketTest)
#include "rule_editor_packet_qtest.moc"
