// Page 2 over the daemon's own logic: rows and marks, moves that stay within a protocol
// group, deleting, regrouping, and what each change uploads.
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/ui/pages/packet_rules_page.h"
#include "tests/app/ui/pages/rule_page_fixtures.h"

namespace kest::testing {

using pylo::RuleProtocol;
constexpr std::uint32_t kIp = 0, kIcmp = 1, kIgmp = 2, kTcp = 3, kUdp = 4;

class PacketRulesPageTest : public QObject {
  Q_OBJECT

 private slots:
  void clickAppliesTheMarkAndUploads() {
    PageRig rig;
    rig.packetRules.Append(PacketRule("ping", kIcmp, 1));
    rig.packetRules.Append(
        PacketRule("web", kTcp, 2, pylo::kRuleFlagDisabled | pylo::kRuleFlagLog));
    PacketRulesPage page(rig.packetRules, rig.PacketUpload());
    page.Fill();
    QCOMPARE(Rows(page.List()), (QStringList{"ping +", "web -"}));

    page.List()->item(1)->setCheckState(Qt::Checked);
    ClickRow(page, 1);
    const PacketRuleItem web = rig.packetRules.Snapshot()[1];
    QCOMPARE(+web.rule.flags, std::uint32_t{pylo::kRuleFlagLog});  // enabled, log kept
    QCOMPARE(page.Memo()->toPlainText(), QString::fromUtf8("about web\nTCP协议"));
    QCOMPARE(rig.DaemonPacketTable(RuleProtocol::kTcp), QStringList{"2"});

    page.List()->item(0)->setCheckState(Qt::Unchecked);  // a keyboard toggle counts too
    QCOMPARE(rig.DaemonPacketTable(RuleProtocol::kIcmp), QStringList{"-1"});
  }

  void movesStayWithinTheProtocolGroup() {
    PageRig rig;
    // ip | icmp | tcp (off) tcp (on) | udp
    rig.packetRules.Append(PacketRule("ip", kIp, 1));
    rig.packetRules.Append(PacketRule("icmp", kIcmp, 2));
    rig.packetRules.Append(PacketRule("tcp-a", kTcp, 3, pylo::kRuleFlagDisabled));
    rig.packetRules.Append(PacketRule("tcp-b", kTcp, 4));
    rig.packetRules.Append(PacketRule("udp", kUdp, 5));
    PacketRulesPage page(rig.packetRules, rig.PacketUpload());
    page.Fill();
    QPushButton* up = Button(page, "PacketRuleUp");
    QPushButton* down = Button(page, "PacketRuleDown");

    ClickRow(page, 2);  // the first TCP rule, under an ICMP rule
    QVERIFY(!up->isEnabled());
    QVERIFY(down->isEnabled());
    ClickRow(page, 3);  // the last TCP rule, over a UDP rule
    QVERIFY(up->isEnabled());
    QVERIFY(!down->isEnabled());
    down->click();  // disabled: nothing moves
    QCOMPARE(rig.packetRules.Snapshot()[3].name, std::string("tcp-b"));

    // The marked rule goes above the unmarked one; each keeps its mark at its new place.
    up->click();
    QCOMPARE(Rows(page.List()), (QStringList{"ip +", "icmp +", "tcp-b +", "tcp-a -", "udp +"}));
    QCOMPARE(page.List()->currentRow(), 2);
    QCOMPARE(rig.packetRules.Snapshot()[2].name, std::string("tcp-b"));
    QCOMPARE(rig.DaemonPacketTable(RuleProtocol::kTcp), (QStringList{"4", "-3"}));
    QCOMPARE(page.Memo()->toPlainText(), QString::fromUtf8("about tcp-b\nTCP协议"));
    QVERIFY(!up->isEnabled());  // the list click ran for the moved row
    QVERIFY(down->isEnabled());
  }

  void deleteAsksFirst() {
    PageRig rig;
    rig.packetRules.Append(PacketRule("one", kUdp, 1));
    rig.packetRules.Append(PacketRule("two", kUdp, 2));
    PacketRulesPage page(rig.packetRules, rig.PacketUpload());
    page.Fill();
    ClickRow(page, 0);
    const std::size_t uploads = rig.PacketUploads();

    QString question;
    {
      ModalAnswer cancel("DeleteQuestion", [&](QWidget* box) {
        question = box->windowTitle() + ": " + static_cast<QMessageBox*>(box)->text();
        static_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click();
      });
      Button(page, "PacketRuleDelete")->click();
      QVERIFY(cancel.Acted());
    }
    QCOMPARE(question, QString::fromUtf8("删除: 真的要删除该条规则吗？"));
    QCOMPARE(rig.packetRules.Size(), std::size_t{2});
    QCOMPARE(rig.PacketUploads(), uploads);

    ModalAnswer ok("DeleteQuestion", [](QWidget* box) {
      static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    Button(page, "PacketRuleDelete")->click();
    QVERIFY(ok.Acted());
    QCOMPARE(Rows(page.List()), QStringList{"two +"});
    QCOMPARE(rig.packetRules.Snapshot()[0].name, std::string("two"));
    QVERIFY(page.Memo()->toPlainText().isEmpty());
    QCOMPARE(rig.DaemonPacketTable(RuleProtocol::kUdp), QStringList{"2"});

    // Without a selection there is nothing to delete and no question.
    QCOMPARE(page.List()->currentRow(), -1);
    Button(page, "PacketRuleDelete")->click();
    QCOMPARE(rig.packetRules.Size(), std::size_t{1});
  }

  void deletingTheLastRuleUploadsAnEmptySet() {
    PageRig rig;
    rig.packetRules.Append(PacketRule("only", kTcp, 9));
    PacketRulesPage page(rig.packetRules, rig.PacketUpload());
    page.Fill();
    ClickRow(page, 0);
    QCOMPARE(rig.DaemonPacketTable(RuleProtocol::kTcp), QStringList{"9"});
    ModalAnswer ok("DeleteQuestion", [](QWidget* box) {
      static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    Button(page, "PacketRuleDelete")->click();
    QVERIFY(ok.Acted());
    QCOMPARE(page.List()->count(), 0);
    const auto set = rig.daemon.core.packetRules.Acquire();
    QVERIFY(set);
    for (std::size_t p = 0; p < pylo::kRuleProtocolCount; ++p) {
      QVERIFY(set->Table(static_cast<RuleProtocol>(p)).empty());
    }
    QCOMPARE(set->TotalSize(), 56u);  // header and five zero counts
  }

  void newRuleLandsAtTheEndOfItsGroup() {
    PageRig rig;
    rig.packetRules.Append(PacketRule("ip", kIp, 1));
    rig.packetRules.Append(PacketRule("icmp-a", kIcmp, 2));
    rig.packetRules.Append(PacketRule("igmp", kIgmp, 3));
    rig.packetRules.Append(PacketRule("tcp", kTcp, 4));
    PacketRulesPage page(rig.packetRules, rig.PacketUpload());
    page.Fill();
    {
      ModalAnswer editor("RuleD", [](QWidget* dialog) {
        QCOMPARE(dialog->windowTitle(), QString::fromUtf8("规则编辑"));
        MakeBlockingRule(dialog, kIcmp, "no pings");
      });
      Button(page, "PacketRuleNew")->click();
      QVERIFY(editor.Acted());
    }
    QCOMPARE(Rows(page.List()), (QStringList{"ip +", "icmp-a +", "no pings +", "igmp +", "tcp +"}));
    const PacketRuleItem made = rig.packetRules.Snapshot()[2];
    QCOMPARE(+made.rule.protocol, kIcmp);
    QCOMPARE(+made.rule.action, std::uint32_t{pylo::kActionBlock});
    QCOMPARE(+made.rule.ruleId, 5u);  // an id no other rule carries
    QCOMPARE(rig.DaemonPacketTable(RuleProtocol::kIcmp), (QStringList{"2", "5"}));

    // A second new rule gets an id of its own as well; Cancel adds nothing.
    {
      ModalAnswer editor("RuleD",
                         [](QWidget* dialog) { MakeBlockingRule(dialog, kTcp, "no web", 8080); });
      Button(page, "PacketRuleNew")->click();
      QVERIFY(editor.Acted());
    }
    QCOMPARE(rig.DaemonPacketTable(RuleProtocol::kTcp), (QStringList{"4", "6"}));
    const std::size_t uploads = rig.PacketUploads();
    ModalAnswer cancel("RuleD", Press("cancelButton"));
    Button(page, "PacketRuleNew")->click();
    QVERIFY(cancel.Acted());
    QCOMPARE(rig.packetRules.Size(), std::size_t{6});
    QCOMPARE(rig.PacketUploads(), uploads);
  }

  void changeRewritesTheRuleAndRegroups() {
    PageRig rig;
    rig.packetRules.Append(PacketRule("ip", kIp, 1));
    rig.packetRules.Append(PacketRule("web", kTcp, 2, pylo::kRuleFlagDisabled));
    rig.packetRules.Append(PacketRule("dns", kUdp, 3));
    PacketRulesPage page(rig.packetRules, rig.PacketUpload());
    page.Fill();
    ClickRow(page, 1);
    {
      // What the rule holds comes up in the editor; Cancel changes nothing.
      QString shownName;
      ModalAnswer cancel("RuleD", [&](QWidget* dialog) {
        shownName = dialog->findChild<QLineEdit*>("NameEdit")->text();
        dialog->findChild<QAbstractButton*>("cancelButton")->click();
      });
      Button(page, "PacketRuleChange")->click();
      QVERIFY(cancel.Acted());
      QCOMPARE(shownName, QString("web"));
      QCOMPARE(rig.packetRules.Snapshot()[1].name, std::string("web"));
    }
    // Made a UDP rule, it joins the UDP group where its place in the list puts it, ahead of
    // the UDP rule that stood below it; the disabled bit stays with it.
    ModalAnswer editor("RuleD",
                       [](QWidget* dialog) { MakeBlockingRule(dialog, kUdp, "no dns out", 53); });
    Button(page, "PacketRuleChange")->click();
    QVERIFY(editor.Acted());
    QCOMPARE(Rows(page.List()), (QStringList{"ip +", "no dns out -", "dns +"}));
    QCOMPARE(page.List()->currentRow(), 1);
    QCOMPARE(rig.DaemonPacketTable(RuleProtocol::kUdp), (QStringList{"-2", "3"}));
    QCOMPARE(rig.DaemonPacketTable(RuleProtocol::kTcp), QStringList{});
    const PacketRuleItem changed = rig.packetRules.Snapshot()[1];
    QCOMPARE(+changed.rule.action, std::uint32_t{pylo::kActionBlock});
    QCOMPARE(+changed.rule.ruleId, 2u);  // carried through the editor
  }

  void regroupKeepsTheSelectedIndex() {
    PageRig rig;
    rig.packetRules.Append(PacketRule("ip", kIp, 1));
    rig.packetRules.Append(PacketRule("icmp-a", kIcmp, 2));
    rig.packetRules.Append(PacketRule("igmp", kIgmp, 3));
    rig.packetRules.Append(PacketRule("tcp", kTcp, 4));
    PacketRulesPage page(rig.packetRules, rig.PacketUpload());
    page.Fill();
    ClickRow(page, 3);
    // A rule appended at the end, as "新建..." does, lands at the end of its group.
    rig.packetRules.Append(PacketRule("icmp-b", kIcmp, 5, pylo::kRuleFlagDisabled));
    page.RegroupPacketRules();
    QCOMPARE(Rows(page.List()), (QStringList{"ip +", "icmp-a +", "icmp-b -", "igmp +", "tcp +"}));
    QCOMPARE(page.List()->currentRow(), 3);  // the same index, now another rule
  }
};

}  // namespace kest::testing

QTEST_MAIN(kest::testing::PacketRulesPageTest)
#include "packet_rules_page_qtest.moc"
