/*
 * Builds the rule editor frame's widgets: a name box, and a left column that is either the
 * protocol selector with its page list or the application-mode tree. Beside it sits a stack of
 * editor pages, with a description box and a read-only summary box below. The program chooser,
 * entry asker and local-address source start as the real file dialog, entry dialog and machine
 * lookup, and the pages are given the addresses of these hook members. Page edits, name edits in
 * application mode, page switches and mouse presses all rebuild the summary from the controls.
 */
#include "app/ui/editor/rule_editor_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/link/local_addresses.h"
#include "app/ui/editor/editor_pages.h"

namespace kest {
namespace {

QLabel* Caption(const char* text, const QString& name, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  return label;
}

constexpr int kLabelWidth = 40;
constexpr int kLeftColumnWidth = 150;

// The default local-address source: collects the machine's addresses into a fresh vector.
std::vector<std::string> MachineAddresses() {
  std::vector<std::string> addresses;
  ListLocalAddresses(addresses);
  return addresses;
}

}  // namespace

RuleEditorFrame::RuleEditorFrame(QWidget* parent)
    : QWidget(parent),
      chooser_(ChooseProgramFile),
      asker_(AskEntry),
      localAddresses_(MachineAddresses) {
  setObjectName(QStringLiteral("Frame2"));
  // BuildControls must run first: ConnectSummary connects to the pages it creates, and
  // ProtocolChanged fills the page list and writes the summary box.
  BuildControls();
  ConnectSummary();
  // Until a rule is shown the frame reads as a new IP rule.
  ProtocolChanged();
}

RuleEditorFrame::~RuleEditorFrame() = default;

PacketRuleItem& RuleEditorFrame::PacketCopy() { return packet_; }
AppRuleItem& RuleEditorFrame::AppCopy() { return app_; }

QString RuleEditorFrame::SummaryText() const { return summaryText_; }

int RuleEditorFrame::CurrentPage() const { return pages_->currentIndex(); }

void RuleEditorFrame::BuildControls() {
  name_ = new QLineEdit(QStringLiteral("应用程序访问网络时通知用户(TCP)"), this);
  name_->setObjectName(QStringLiteral("NameEdit"));

  pages_ = new QStackedWidget(this);
  pages_->setObjectName(QStringLiteral("Pages"));
  conditions_ = new ConditionsPage(pages_);
  remoteAddress_ = new RemoteAddressPage(pages_, &asker_);
  remotePort_ = new PortPage(QStringLiteral("远程端口"), QStringLiteral("Remote"), pages_, &asker_);
  localAddress_ = new LocalAddressPage(pages_, &localAddresses_);
  localPort_ = new PortPage(QStringLiteral("本地端口"), QStringLiteral("Local"), pages_, &asker_);
  ruleObject_ = new RuleObjectPage(pages_, &chooser_);
  action_ = new ActionPage(QString(), true, pages_);
  icmp_ = new IcmpPage(pages_);
  matchAction_ = new ActionPage(QStringLiteral("Match"), false, pages_);
  defaultAction_ = new ActionPage(QStringLiteral("Default"), false, pages_);
  // In page number order.
  for (QWidget* page : std::initializer_list<QWidget*>{
           conditions_, remoteAddress_, remotePort_, localAddress_, localPort_, ruleObject_,
           action_, icmp_, matchAction_, defaultAction_}) {
    // Adding in this order makes each stack index equal its page constant, which setCurrentIndex
    // and the page numbers stored in the tree and the list rely on.
    pages_->addWidget(page);
  }
  // The rule-object page is in view first, the same page ShowPacketRule starts on.
  pages_->setCurrentIndex(kRuleObjectPage);

  description_ = new QPlainTextEdit(this);
  description_->setObjectName(QStringLiteral("DescriptionEdit"));
  description_->setFixedHeight(52);
  summary_ = new QPlainTextEdit(this);
  summary_->setObjectName(QStringLiteral("SummaryEdit"));
  summary_->setReadOnly(true);
  summary_->setFixedHeight(100);
  // The read-only summary takes the window colour as its background, so it does not look editable.
  QPalette calm = summary_->palette();
  calm.setColor(QPalette::Base, calm.color(QPalette::Window));
  summary_->setPalette(calm);

  BuildTree();
  selectors_ = BuildSelectors();

  // Labels share one width so that the boxes line up.
  const auto row = [this](const char* caption, const QString& name, QWidget* box,
                          Qt::Alignment alignment) {
    auto* line = new QHBoxLayout;
    QLabel* label = Caption(caption, name, this);
    label->setFixedWidth(kLabelWidth);
    line->addWidget(label, 0, alignment);
    line->addWidget(box, 1);
    return line;
  };
  auto* middle = new QHBoxLayout;
  middle->addWidget(selectors_);
  middle->addWidget(tree_);
  middle->addWidget(pages_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(row("名称", QStringLiteral("NameLabel"), name_, Qt::AlignVCenter));
  layout->addLayout(middle, 1);
  layout->addLayout(row("说明", QStringLiteral("DescriptionLabel"), description_, Qt::AlignTop));
  layout->addLayout(row("描述", QStringLiteral("SummaryLabel"), summary_, Qt::AlignTop));
  // Only ShowAppRule shows the tree, hiding the selectors in its place.
  tree_->hide();
}

QWidget* RuleEditorFrame::BuildSelectors() {
  auto* selectors = new QWidget(this);
  selectors->setObjectName(QStringLiteral("Selectors"));
  selectors->setFixedWidth(kLeftColumnWidth);
  protocol_ = new QComboBox(selectors);
  protocol_->setObjectName(QStringLiteral("ProtocolCombo"));
  // The item order makes the combo index the protocol number used in packet mode: 0 IP, 1 ICMP, 2
  // IGMP, 3 TCP, 4 UDP.
  protocol_->addItems({"IP", "ICMP", "IGMP", "TCP", "UDP"});
  pageList_ = new QListWidget(selectors);
  pageList_->setObjectName(QStringLiteral("PageList"));

  auto* layout = new QVBoxLayout(selectors);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Caption("协议", QStringLiteral("ProtocolLabel"), selectors));
  layout->addWidget(protocol_);
  layout->addWidget(Caption("属性", QStringLiteral("PageListLabel"), selectors));
  layout->addWidget(pageList_, 1);

  // activated fires only on user choices, so ShowPacketRule, which sets the index in code, calls
  // ProtocolChanged itself.
  connect(protocol_, &QComboBox::activated, this, [this] { ProtocolChanged(); });
  // Clicks and the arrow keys both choose a page.
  connect(pageList_, &QListWidget::itemClicked, this, [this] { PageListClicked(); });
  connect(pageList_, &QListWidget::currentItemChanged, this, [this] { PageListClicked(); });
  return selectors;
}

void RuleEditorFrame::BuildTree() {
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("GroupTree"));
  tree_->setHeaderHidden(true);
  tree_->setFixedWidth(kLeftColumnWidth);
  tree_->setColumnCount(1);
  const auto add = [this](QTreeWidgetItem* parent, const char* text, const QString& group,
                          int page) {
    auto* item = parent == nullptr ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(parent);
    item->setText(0, QString::fromUtf8(text));
    // Each node carries its group in UserRole and its page number in UserRole + 1; TreeChanged
    // reads them back into a TreeNode.
    item->setData(0, Qt::UserRole, group);
    item->setData(0, Qt::UserRole + 1, page);
    return item;
  };
  // The two action nodes have no group; the first of them is the node ShowAppRule selects.
  add(nullptr, "符合规则时", QString(), kMatchActionPage);
  add(nullptr, "不符合规则时", QString(), kDefaultActionPage);
  for (const char* group : {"TCP", "UDP", "IP"}) {
    const QString name = QString::fromLatin1(group);
    // A group root shows no page of its own, so its page is -1.
    QTreeWidgetItem* root = add(nullptr, group, QString(), -1);
    add(root, "访问审核设置", name, kConditionsPage);
    add(root, "本地地址", name, kLocalAddressPage);
    add(root, "对方地址", name, kRemoteAddressPage);
    // The IP group has address nodes only, no port nodes.
    if (name != "IP") {
      add(root, "本地端口", name, kLocalPortPage);
      add(root, "对方端口", name, kRemotePortPage);
    }
  }
  tree_->expandAll();
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { TreeChanged(current); });
}

void RuleEditorFrame::ConnectSummary() {
  for (EditorPage* page :
       std::initializer_list<EditorPage*>{conditions_, remoteAddress_, remotePort_, localAddress_,
                                          localPort_, ruleObject_, action_, icmp_, matchAction_}) {
    connect(page, &EditorPage::Edited, this, &RuleEditorFrame::RebuildSummary);
  }
  connect(name_, &QLineEdit::textEdited, this, [this] {
    // The packet-mode summary does not read the name box, so only application mode rebuilds on
    // name edits.
    if (applicationMode_) RebuildSummary();
  });
  // Switching the page stack, whether from the list or the tree, also refreshes the summary.
  connect(pages_, &QStackedWidget::currentChanged, this, &RuleEditorFrame::RebuildSummary);
}

void RuleEditorFrame::mousePressEvent(QMouseEvent* event) {
  // The base handler runs first; then any press on the frame's own area refreshes the summary.
  QWidget::mousePressEvent(event);
  RebuildSummary();
}

void RuleEditorFrame::RebuildSummary() {
  // summaryText_ keeps the sentence exactly as RuleSummary built it, CR LF included, for
  // SummaryText.
  summaryText_ = QString::fromStdString(RuleSummary(SummaryState()));
  // The box breaks lines at LF; the sentence keeps its CR LF pairs.
  summary_->setPlainText(
      QString(summaryText_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

}  // namespace kest
