// Pages 1 and 2: rows made from the rule lists, and a click that applies a row's mark to its
// rule and uploads the list.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include "app/ui/page_table.h"
#include "app/ui/pages/rule_list_page.h"

namespace kest {
namespace {

AppRuleItem AppRule(const char* path, std::uint32_t access, std::uint32_t action) {
  AppRuleItem rule;
  rule.path = path;
  rule.rule.access = access;
  rule.rule.matchAction = action;
  return rule;
}

PacketRuleItem PacketRule(const char* name, std::uint32_t protocol, std::uint32_t flags) {
  PacketRuleItem rule;
  rule.name = name;
  rule.description = "about " + std::string(name);
  rule.rule.protocol = protocol;
  rule.rule.flags = flags;
  return rule;
}

QStringList Rows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) {
    rows << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? " +" : " -");
  }
  return rows;
}

// A click on the row as the list reports it.
void Click(RuleListPage& page, int row) {
  QListWidgetItem* item = page.List()->item(row);
  page.List()->setCurrentItem(item);
  emit page.List()->itemClicked(item);
}

}  // namespace

class RuleListPageTest : public QObject {
  Q_OBJECT

 private slots:
  void appRowsAndMarks() {
    AppRuleList rules;
    rules.Append(AppRule("/usr/bin/curl", 0x12, 0));  // TCP and the detailed bit
    rules.Append(AppRule("/usr/bin/wget", 0, 1));
    rules.Append(AppRule("/usr/bin/ssh", 0x20, 0));  // only the ask bit: no protocol allowed
    int uploads = 0;
    RuleListPage page(kAppRulesPage, [&] { ++uploads; });
    page.ShowAppRules(&rules);
    page.Fill(rules);
    QCOMPARE(Rows(page.List()),
             (QStringList{"/usr/bin/curl +", "/usr/bin/wget -", "/usr/bin/ssh -"}));

    // A marked row's rule passes everything, whatever detail it had.
    Click(page, 0);
    QCOMPARE(uploads, 1);
    QCOMPARE(page.Memo()->toPlainText(), QString("/usr/bin/curl"));
    AppRuleItem first = rules.Snapshot()[0];
    QCOMPARE(+first.rule.access, 7u);
    QCOMPARE(+first.rule.matchAction, 0u);

    // Unticking blocks it.
    page.List()->item(0)->setCheckState(Qt::Unchecked);
    first = rules.Snapshot()[0];
    QCOMPARE(+first.rule.access, 0u);
    QCOMPARE(+first.rule.matchAction, 1u);
    QVERIFY(uploads >= 2);

    page.AppendRow("/usr/bin/nc", true);
    QCOMPARE(Rows(page.List()).back(), QString("/usr/bin/nc +"));
  }

  void packetRowsAndMarks() {
    PacketRuleList rules;
    rules.Append(PacketRule("ping", 1, 0));
    rules.Append(PacketRule("web", 3, pylo::kRuleFlagDisabled | pylo::kRuleFlagLog));
    int uploads = 0;
    RuleListPage page(kPacketRulesPage, [&] { ++uploads; });
    page.ShowPacketRules(&rules);
    page.Fill(rules);
    QCOMPARE(Rows(page.List()), (QStringList{"ping +", "web -"}));

    page.List()->item(1)->setCheckState(Qt::Checked);
    Click(page, 1);
    const PacketRuleItem web = rules.Snapshot()[1];
    QCOMPARE(+web.rule.flags, std::uint32_t{pylo::kRuleFlagLog});  // enabled, log kept
    QCOMPARE(page.Memo()->toPlainText(), QString::fromUtf8("about web\nTCP协议"));
    QVERIFY(uploads >= 1);
  }
};

}  // namespace kest

QTEST_MAIN(kest::RuleListPageTest)
#include "rule_list_page_qtest.moc"
