// Application rules in the editor: the tree of groups, pages loaded and stored as the user
// moves between nodes, and what OK stores.
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <span>

#include "app/lang/language.h"
#include "tests/app/ui/editor/editor_fixture.h"
#include "tests/app/ui/editor/editor_rules.h"

namespace kest::testing {
namespace {

// Turns a UTF-8 literal into a QString so the editor's Chinese texts can be compared.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A stored application rule with many fields away from their defaults: access 7, the disabled
// flag, and kind masks 3, 15 and 19 for IP, TCP and UDP. A test can then see which fields a store
// rewrites. Per the tests below, bit 1 is receive and bit 2 is send, so every group starts with
// both ticked.
AppRuleItem Rule() {
  AppRuleItem item;
  item.path = "/usr/bin/curl";
  item.rule.access = 7;
  item.rule.flags = pylo::kAppRuleFlagDisabled;
  item.rule.ip.kinds = 3;
  item.rule.tcp.kinds = 15;
  item.rule.udp.kinds = 19;
  return item;
}

// Puts the rule into the frame's working copy and shows it with false, as an existing rule, the
// way the editor opens one the user picked.
void Show(EditorFixture& f, const AppRuleItem& rule) {
  f.frame->AppCopy() = rule;
  f.frame->ShowAppRule(false);
}

}  // namespace

class RuleEditorAppTest : public QObject {
  Q_OBJECT

 private slots:
  // Match action 2 and default action 1 must come up as the Ask and Block options. The tree must
  // list the groups in this order, with their pages indented beneath them and every group
  // expanded.
  void showsTheRuleInApplicationMode() {
    EditorFixture f;
    AppRuleItem rule = Rule();
    rule.rule.matchAction = 2;
    rule.rule.defaultAction = 1;
    Show(f, rule);
    QVERIFY(f.frame->ApplicationMode());
    QVERIFY(!f.Hidden("GroupTree") && f.Hidden("Selectors"));
    // Page 8 is the match action page, the first node of the tree.
    QCOMPARE(f.frame->CurrentPage(), 8);
    QCOMPARE(f.Edit("NameEdit")->text(), QStringLiteral("/usr/bin/curl"));
    QCOMPARE(f.Find<QPlainTextEdit>("DescriptionEdit")->toPlainText(),
             Q("应用程序/usr/bin/curl访问网络的规则"));
    QVERIFY(f.Checked("MatchAskOption"));
    QVERIFY(f.Checked("DefaultBlockOption"));
    QCOMPARE(f.frame->SummaryText(), Q("/usr/bin/curl访问网络时，用户选择(通知)"));

    auto* tree = f.Find<QTreeWidget>("GroupTree");
    QStringList nodes;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      // Children get two leading spaces, so the flat list records the tree's shape.
      nodes << ((*it)->parent() ? "  " : "") + (*it)->text(0);
      QVERIFY((*it)->childCount() == 0 || (*it)->isExpanded());
    }
    QCOMPARE(nodes, QStringList({Q("符合规则时"), Q("不符合规则时"), "TCP", Q("  访问审核设置"),
                                 Q("  本地地址"), Q("  对方地址"), Q("  本地端口"), Q("  对方端口"),
                                 "UDP", Q("  访问审核设置"), Q("  本地地址"), Q("  对方地址"),
                                 Q("  本地端口"), Q("  对方端口"), "IP", Q("  访问审核设置"),
                                 Q("  本地地址"), Q("  对方地址")}));
  }

  void actionsStoredAndPathNever() {
    EditorFixture f;
    Show(f, Rule());
    // Block stores as match action 1, and the summary sentence follows it at once.
    f.Click("MatchBlockOption");
    QCOMPARE(f.frame->SummaryText(), Q("/usr/bin/curl访问网络时，拦截"));
    // The second top-level node opens page 9, the default action page.
    f.OpenNode("", Q("不符合规则时"));
    QCOMPARE(f.frame->CurrentPage(), 9);
    f.Click("DefaultAskOption");
    f.Find<QPlainTextEdit>("DescriptionEdit")->setPlainText("other");
    // Neither the other action nor the description changes the sentence.
    QCOMPARE(f.frame->SummaryText(), Q("/usr/bin/curl访问网络时，拦截"));
    f.Edit("NameEdit")->setText("/bin/other");
    // The expected item is Rule() with only the two actions changed, so the name typed just before
    // is not stored.
    f.Ok();
    AppRuleItem expected = Rule();
    expected.rule.matchAction = 1;
    expected.rule.defaultAction = 2;
    CompareAppItems(f.frame->AppCopy(), expected);
  }

  // Each group's audit page is page 0. The third box is hidden in every group; the fourth box
  // shows only for TCP, and the service box only for TCP and UDP.
  void accessPagesByGroup() {
    const struct {
      const char* group;
      bool connect, service;
    } groups[] = {{"TCP", true, true}, {"UDP", false, true}, {"IP", false, false}};
    for (const auto& g : groups) {
      EditorFixture f;
      Show(f, Rule());
      f.OpenNode(g.group, Q("访问审核设置"));
      QCOMPARE(f.frame->CurrentPage(), 0);
      QVERIFY(!f.Hidden("ReceiveBox") && !f.Hidden("SendBox"));
      QVERIFY2(f.Hidden("ThirdConditionBox"), g.group);
      QCOMPARE(f.Hidden("FourthConditionBox"), !g.connect);
      QCOMPARE(f.Hidden("ServiceBox"), !g.service);
      QCOMPARE(f.Button("FourthConditionBox")->text(), Q("连接请求"));
      QCOMPARE(f.Button("ServiceBox")->text(), Q("作为服务"));
      QVERIFY(f.Checked("ReceiveBox") && f.Checked("SendBox"));
    }
  }

  // Leaving a page stores only the boxes it shows. IP's 0xFF becomes 3 when the UDP page opens.
  // UDP's 0xFF with send unticked becomes 1|16 when the TCP page opens. TCP's 0 becomes 4|8 from
  // the two boxes ticked before OK.
  void accessPageStoresExactlyItsBoxes() {
    EditorFixture f;
    AppRuleItem rule = Rule();
    rule.rule.ip.kinds = 0xFF;
    rule.rule.udp.kinds = 0xFF;
    rule.rule.tcp.kinds = 0;
    Show(f, rule);
    f.OpenNode("IP", Q("访问审核设置"));
    f.OpenNode("UDP", Q("访问审核设置"));
    // IP keeps only receive and send.
    QCOMPARE(std::uint32_t{f.frame->AppCopy().rule.ip.kinds}, 3u);
    f.Click("SendBox");
    f.OpenNode("TCP", Q("访问审核设置"));
    QCOMPARE(std::uint32_t{f.frame->AppCopy().rule.udp.kinds}, 1u | 16u);
    QVERIFY(!f.Checked("FourthConditionBox") && !f.Checked("ServiceBox"));
    f.Click("FourthConditionBox");
    f.Click("ServiceBox");
    f.Ok();
    // OK stores the page in view.
    QCOMPARE(std::uint32_t{f.frame->AppCopy().rule.tcp.kinds}, 4u | 8u);
  }

  void movingBetweenGroupsStoresBeforeLoading() {
    EditorFixture f;
    Show(f, Rule());
    f.OpenNode("TCP", Q("本地地址"));
    QCOMPARE(f.frame->CurrentPage(), 3);
    f.Click("SpecifyLocalBox");  // ticks the first address
    f.OpenNode("UDP", Q("本地地址"));
    CompareConditions(f.frame->AppCopy().rule.tcp.localAddress, Single(Ip("192.168.1.10")));
    QVERIFY2(!f.Checked("SpecifyLocalBox"), "the UDP page shows UDP's own condition");
    QVERIFY(f.Hidden("LocalAddressList"));
    // Returning reloads TCP from the copy, and the UDP page, left untouched, stores back Any.
    f.OpenNode("TCP", Q("本地地址"));
    QCOMPARE(f.CheckedItems("LocalAddressList"), QStringList({"192.168.1.10"}));
    CompareConditions(f.frame->AppCopy().rule.udp.localAddress, Any());
  }

  void everyPageStoresIntoItsOwnGroup() {
    EditorFixture f;
    Show(f, Rule());
    f.OpenNode("TCP", Q("对方地址"));
    f.Click("OneAddressOption");
    f.Type("AddressEdit1", "1.1.1.1");
    f.OpenNode("UDP", Q("对方地址"));
    QVERIFY(f.Checked("AllAddressesOption"));
    f.Click("AddressRangeOption");
    f.Type("AddressEdit1", "10.0.0.9");
    f.Type("AddressEdit2", "10.0.0.1");
    f.OpenNode("IP", Q("对方地址"));
    f.Click("AddressListOption");
    f.entries = {Q("2.2.2.2"), Q("3.3.3.3")};
    f.Click("RemoteAddressAdd");
    f.Click("RemoteAddressAdd");
    f.OpenNode("TCP", Q("本地端口"));
    f.Click("LocalOnePortOption");
    f.Type("LocalStartEdit", "22");
    f.OpenNode("UDP", Q("对方端口"));
    f.Click("RemotePortListOption");
    f.entries = {Q("53")};
    f.Click("RemotePortAdd");
    f.OpenNode("IP", Q("本地地址"));
    f.Click("SpecifyLocalBox");
    f.CheckItem("LocalAddressList", "10.0.0.2", true);
    f.Ok();

    const pylo::AppRule& rule = f.frame->AppCopy().rule;
    CompareConditions(rule.tcp.remoteAddress, Single(Ip("1.1.1.1")));
    CompareConditions(rule.udp.remoteAddress, Range(Ip("10.0.0.1"), Ip("10.0.0.9")));
    CompareConditions(rule.ip.remoteAddress, ListOf(2));
    QCOMPARE(f.frame->AppCopy().Values(AppList::kIpRemoteAddress),
             std::vector<std::uint32_t>({Ip("2.2.2.2"), Ip("3.3.3.3")}));
    CompareConditions(rule.tcp.localPort, Single(Port(22)));
    CompareConditions(rule.udp.remotePort, Single(Port(53)));
    CompareConditions(rule.ip.localAddress, ListOf(2));
    // Conditions on pages that were never opened must remain Any.
    for (const auto* untouched : {&rule.tcp.localAddress, &rule.tcp.remotePort,
                                  &rule.udp.localAddress, &rule.udp.localPort}) {
      CompareConditions(*untouched, Any());
    }
  }

  void theNodeInViewStoresNothingWhenSelectedAgain() {
    EditorFixture f;
    Show(f, Rule());
    f.OpenNode("TCP", Q("对方地址"));
    f.Click("OneAddressOption");
    f.Type("AddressEdit1", "1.1.1.1");
    // A group node leaves the page in view as it is, and so does its own node again.
    f.OpenNode("", "TCP");
    // Page 1, the TCP remote address page, stays in view after the group node is selected.
    QCOMPARE(f.frame->CurrentPage(), 1);
    f.OpenNode("TCP", Q("对方地址"));
    // Nothing has been stored yet, though the edit still holds the typed text.
    CompareConditions(f.frame->AppCopy().rule.tcp.remoteAddress, Any());
    QCOMPARE(f.Edit("AddressEdit1")->text(), QStringLiteral("1.1.1.1"));
    f.OpenNode("", "UDP");
    // OK stores the page in view even while the UDP group node is selected.
    f.Ok();
    CompareConditions(f.frame->AppCopy().rule.tcp.remoteAddress, Single(Ip("1.1.1.1")));
  }

  // A new rule shows Pass for both actions, and OK stores an item equal to a default AppRuleItem.
  void newApplicationRule() {
    EditorFixture f;
    f.frame->ShowAppRule(true);
    QVERIFY(f.frame->ApplicationMode());
    QVERIFY(f.Checked("MatchPassOption") && f.Checked("DefaultPassOption"));
    f.Ok();
    CompareAppItems(f.frame->AppCopy(), AppRuleItem{});
  }

  // The language file holds two languages separated by '|'. Language 1 is active only while the
  // fixture is built and is reset before the checks. The English texts therefore show the dialog
  // was translated when created, and the later tests run in language 0.
  void dialogTranslatedOnCreation() {
    const QByteArray file =
        "中文|English\r\n\r\n\r\n[RuleD]\r\nCaption=规则编辑|Rule\r\nokButton.Caption=确定|OK\r\n"
        "NameLabel.Text=名称|Name\r\n";
    ProgramLanguage().Load(
        ParseLanguageFile(std::as_bytes(std::span(file.constData(), file.size()))), {});
    ProgramLanguage().SetCurrentLanguage(1);
    EditorFixture f;
    ProgramLanguage().Load(std::nullopt, {});
    ProgramLanguage().SetCurrentLanguage(0);
    QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Rule"));
    QCOMPARE(f.Button("okButton")->text(), QStringLiteral("OK"));
    QCOMPARE(f.Find<QLabel>("NameLabel")->text(), QStringLiteral("Name"));
  }
};

}  // namespace kest::testing

QTEST_MAIN(kest::testing::RuleEditorAppTest)
#include "rule_editor_app_qtest.moc"
