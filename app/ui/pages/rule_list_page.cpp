#include "app/ui/pages/rule_list_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/lang/language.h"
#include "app/ui/page_table.h"
#include "app/ui/rule_marks.h"

namespace kest {

RuleListPage::RuleListPage(int page, Upload upload, QWidget* parent)
    : PageFrame(page, parent), upload_(std::move(upload)) {
  const QString prefix = page == kAppRulesPage ? "AppRule" : "PacketRule";
  auto* caption = new QLabel(Text("规则(按照它们的顺序起作用):"), this);
  caption->setObjectName(prefix + "ListCaption");
  Content()->addWidget(caption);

  auto* row = new QHBoxLayout;
  list_ = new QListWidget(this);
  list_->setObjectName(prefix + "List");
  row->addWidget(list_, 1);
  auto* buttons = new QVBoxLayout;
  const auto button = [&](const char* name, std::string_view text) {
    auto* made = new QPushButton(Text(text), this);
    made->setObjectName(prefix + name);
    buttons->addWidget(made);
    return made;
  };
  // Creating, changing, removing and moving rules belongs to the rule editor; until it exists
  // the buttons stand where the user will find them.
  for (QPushButton* editing :
       {button("New", "新建..."), button("Change", "修改"), button("Delete", "删除"),
        button("Up", "上移"), button("Down", "下移")}) {
    editing->setEnabled(false);
  }
  buttons->addStretch(1);
  row->addLayout(buttons);
  Content()->addLayout(row, 1);

  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(prefix + "Memo");
  memo_->setReadOnly(true);
  memo_->setMaximumHeight(56);
  Content()->addWidget(memo_);

  connect(list_, &QListWidget::itemChanged, this, &RuleListPage::ItemClicked);
  connect(list_, &QListWidget::itemClicked, this, &RuleListPage::ItemClicked);
}

QListWidgetItem* RuleListPage::AddRow(const QString& text, bool marked) {
  const QSignalBlocker blocker(list_);
  auto* item = new QListWidgetItem(text, list_);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
  return item;
}

void RuleListPage::Fill(const AppRuleList& rules) {
  list_->clear();
  rules.Visit([&](const std::vector<AppRuleItem>& items) {
    for (const AppRuleItem& rule : items) {
      AddRow(QString::fromStdString(rule.path), AppRuleMarked(rule));
    }
  });
}

void RuleListPage::Fill(const PacketRuleList& rules) {
  list_->clear();
  rules.Visit([&](const std::vector<PacketRuleItem>& items) {
    for (const PacketRuleItem& rule : items) {
      AddRow(QString::fromStdString(rule.name), PacketRuleMarked(rule));
    }
  });
}

void RuleListPage::AppendRow(const std::string& text, bool marked) {
  AddRow(QString::fromStdString(text), marked);
}

void RuleListPage::ItemClicked(QListWidgetItem* item) {
  if (!item) return;
  const int row = list_->row(item);
  const bool marked = item->checkState() == Qt::Checked;
  if (appRules_) AppRowClicked(row, marked);
  if (packetRules_) PacketRowClicked(row, marked);
}

void RuleListPage::AppRowClicked(int row, bool marked) {
  std::string path;
  // The mark decides the rule outright: pass everything or block everything.
  const bool found = appRules_->Change([&](std::vector<AppRuleItem>& rules) {
    if (row < 0 || static_cast<std::size_t>(row) >= rules.size()) return false;
    AppRuleItem& rule = rules[static_cast<std::size_t>(row)];
    path = rule.path;
    ApplyAppRuleMark(rule, marked);
    return true;
  });
  if (found && upload_) upload_();
  memo_->setPlainText(QString::fromStdString(path));
}

void RuleListPage::PacketRowClicked(int row, bool marked) {
  QString memo;
  const bool found = packetRules_->Change([&](std::vector<PacketRuleItem>& rules) {
    if (row < 0 || static_cast<std::size_t>(row) >= rules.size()) return false;
    const auto index = static_cast<std::size_t>(row);
    PacketRuleItem& rule = rules[index];
    const std::uint32_t protocol = rule.rule.protocol;
    memo = QString::fromStdString(rule.description) + "\n" +
           QString::fromStdString(ProtocolName(protocol)) + TranslateText(Text("协议"));
    ApplyPacketRuleMark(rule, marked);
    return true;
  });
  memo_->setPlainText(memo);
  if (found && upload_) upload_();
}

}  // namespace kest
