// Packet mode of the rule editor frame: the protocol selector, the page list, showing and
// storing a packet rule, and the summary's view of the controls.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "app/ui/editor/editor_pages.h"
#include "app/ui/editor/rule_editor_frame.h"
#include "app/ui/editor/rule_sections.h"

namespace kest {
namespace {

// Protocol numbers, equal to the protocol combo's item indices; 0 is IP.
constexpr std::uint32_t kIcmp = 1;
constexpr std::uint32_t kIgmp = 2;
constexpr std::uint32_t kTcp = 3;
constexpr std::uint32_t kUdp = 4;
// A rule whose protocol number is this or above has no combo item, so ShowPacketRule leaves the
// combo where it was.
constexpr std::uint32_t kProtocolCount = 5;

// The page list's items and the page each shows.
struct PageItem {
  const char* text;
  int page;
};
// The page list shows these items in the order ProtocolChanged inserts them.
constexpr PageItem kObjectItem{"过滤对象", kRuleObjectPage};
constexpr PageItem kActionItem{"处理方式", kActionPage};
constexpr PageItem kConditionsItem{"网络条件", kConditionsPage};
constexpr PageItem kRemoteAddressItem{"对方地址", kRemoteAddressPage};
constexpr PageItem kLocalAddressItem{"本地地址", kLocalAddressPage};
constexpr PageItem kIcmpItem{"类型代码", kIcmpPage};
constexpr PageItem kRemotePortItem{"对方端口", kRemotePortPage};
constexpr PageItem kLocalPortItem{"本地端口", kLocalPortPage};

bool HasPorts(std::uint32_t protocol) { return protocol == kTcp || protocol == kUdp; }

// Captures a button's caption, its tick and whether it is hidden itself. isHidden is used because
// isVisible is also false for boxes on stack pages not in view.
CaptionBox Caption(const QAbstractButton* box) {
  return {box->text().toStdString(), box->isChecked(), !box->isHidden()};
}

// A description holds its lines joined by CR LF; the box holds them one a line.
QString LinesOf(const std::string& text) {
  QString lines = QString::fromStdString(text);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return lines;
}

// The reverse of LinesOf: each LF becomes CR LF. So a stored lone LF comes back as CR LF after a
// round trip, which is why StorePacketRule keeps untouched texts.
std::string JoinedLines(const QString& boxText) {
  return QString(boxText).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString();
}

QString ProgramNameText(const pylo::PacketRule& rule) {
  // The field need not end in NUL: strnlen stops at its size, so a full field gives all its bytes
  // without reading past it.
  return QString::fromStdString(
      std::string(rule.programName, strnlen(rule.programName, sizeof rule.programName)));
}

}  // namespace

void RuleEditorFrame::ProtocolChanged() {
  // currentIndex is -1 when nothing is selected; max turns that into 0, IP.
  const auto protocol = static_cast<std::uint32_t>(std::max(0, protocol_->currentIndex()));
  // Boxes 2 and 3 change meaning with the protocol: TCP shows both, UDP only box 2 as the service
  // box, and every other protocol neither.
  QCheckBox* third = conditions_->Box(2);
  QCheckBox* fourth = conditions_->Box(3);
  third->hide();
  fourth->hide();
  if (protocol == kTcp) {
    third->setText(QStringLiteral("连接时"));
    fourth->setText(QStringLiteral("请求连接时"));
    third->show();
    fourth->show();
  } else if (protocol == kUdp) {
    third->setText(QStringLiteral("作为服务时"));
    third->show();
  }

  pageList_->clear();
  // IP lists five items, ICMP six, IGMP three, and TCP and UDP seven each.
  std::vector<PageItem> items = {kObjectItem, kActionItem, kConditionsItem};
  if (protocol != kIgmp) items.insert(items.end(), {kRemoteAddressItem, kLocalAddressItem});
  if (protocol == kIcmp) items.push_back(kIcmpItem);
  if (HasPorts(protocol)) items.insert(items.end(), {kRemotePortItem, kLocalPortItem});
  for (const PageItem& item : items) {
    auto* row = new QListWidgetItem(QString::fromUtf8(item.text), pageList_);
    row->setData(Qt::UserRole, item.page);
    // The row for the page in view becomes current, so the list stays on the same page across a
    // protocol change when the new protocol offers it.
    if (item.page == pages_->currentIndex()) pageList_->setCurrentItem(row);
  }
  RebuildSummary();
}

void RuleEditorFrame::PageListClicked() {
  const QListWidgetItem* item = pageList_->currentItem();
  if (item == nullptr) return;
  // Both the click and the current-item signals land here; a cleared list gives no item and is
  // ignored.
  pages_->setCurrentIndex(item->data(Qt::UserRole).toInt());
}

void RuleEditorFrame::ShowPacketRule(bool isNew) {
  applicationMode_ = false;
  tree_->hide();
  selectors_->show();
  // Box 4 may have been hidden by application mode, which shows it only for TCP and UDP.
  conditions_->Box(4)->show();
  pages_->setCurrentIndex(kRuleObjectPage);
  const pylo::PacketRule& rule = packet_.rule;
  // textsFromRule_ lets StorePacketRule keep the rule's own name and description unless the user
  // edits them.
  textsFromRule_ = !isNew;
  if (!isNew) {
    name_->setText(QString::fromStdString(packet_.name));
    description_->setPlainText(LinesOf(packet_.description));
  }
  // The modified flags are cleared after the texts are set, so only user edits count as changes.
  name_->setModified(false);
  description_->document()->setModified(false);

  // A protocol outside the combo leaves the combo's index as it was.
  if (rule.protocol < kProtocolCount) protocol_->setCurrentIndex(static_cast<int>(rule.protocol));
  // ProtocolChanged runs before SetBits, so the boxes carry this protocol's captions and
  // visibility; setting the index in code does not emit activated.
  ProtocolChanged();
  action_->SetAction(rule.action);
  conditions_->SetBits(rule.direction);

  const QString program = ProgramNameText(rule);
  // Without the program-level flag the rule covers the whole system. With it, a stored name picks
  // one program and an empty name picks all programs.
  if (!(rule.flags & pylo::kRuleFlagProgramLevel)) {
    ruleObject_->SelectMode(RuleObjectPage::kWholeSystem);
  } else if (!program.isEmpty()) {
    ruleObject_->SelectMode(RuleObjectPage::kOneProgram);
    ruleObject_->Program()->setText(program);
  } else {
    ruleObject_->SelectMode(RuleObjectPage::kAllPrograms);
  }
  // Cleared so that StorePacketRule can tell a loaded name from one the user typed.
  ruleObject_->Program()->setModified(false);
  action_->Log()->setChecked((rule.flags & pylo::kRuleFlagLog) != 0);
  action_->Alarm()->setChecked((rule.flags & pylo::kRuleFlagAlarm) != 0);
  ShowPacketSections();
  RebuildSummary();
}

void RuleEditorFrame::ShowPacketSections() {
  const pylo::PacketRule& rule = packet_.rule;
  // Only the lists PacketListsOf gives for the protocol are shown; the other pages keep what they
  // held.
  for (const PacketList list : PacketListsOf(rule.protocol)) {
    const pylo::MatchSpec condition = ConditionOf(rule, list);
    const std::vector<std::uint32_t>& values = packet_.Values(list);
    switch (list) {
      case PacketList::kLocalAddress:
        localAddress_->Show(ShowLocalAddresses(condition, values));
        break;
      case PacketList::kRemoteAddress:
        remoteAddress_->Show(ShowAddressSection(condition, values));
        break;
      case PacketList::kLocalPort:
        localPort_->Show(ShowPortSection(condition, values));
        break;
      case PacketList::kRemotePort:
        remotePort_->Show(ShowPortSection(condition, values));
        break;
    }
  }
  if (rule.protocol == kIcmp) icmp_->Show(pylo::IcmpTypes(rule), pylo::IcmpCodes(rule));
}

void RuleEditorFrame::StorePacketRule() {
  pylo::PacketRule& rule = packet_.rule;
  // Untouched texts stay byte for byte what they were, whatever the boxes make of them.
  if (!textsFromRule_ || name_->isModified()) packet_.name = name_->text().toStdString();
  if (!textsFromRule_ || description_->document()->isModified()) {
    packet_.description = JoinedLines(description_->toPlainText());
  }

  const auto protocol = static_cast<std::uint32_t>(std::max(0, protocol_->currentIndex()));
  if (protocol != rule.protocol) {
    // Another protocol lays the conditions out differently: nothing of the old layout stays.
    rule.localAddress = rule.condition2 = rule.condition3 = rule.condition4 = pylo::MatchSpec{};
    for (auto& values : packet_.lists) values = {};
  }
  rule.protocol = protocol;
  rule.action = action_->Action();
  rule.direction = conditions_->Bits();

  const RuleObjectPage::Mode object = ruleObject_->Selected();
  if (object == RuleObjectPage::kWholeSystem) {
    // Only the program-level bit changes here; the other flags are kept.
    rule.flags &= ~pylo::kRuleFlagProgramLevel;
  } else {
    rule.flags |= pylo::kRuleFlagProgramLevel;
  }
  if (object == RuleObjectPage::kOneProgram) {
    const QLineEdit* box = ruleObject_->Program();
    const std::string program = box->text().toStdString();
    // A box whose text still equals the stored name writes nothing, leaving the field's bytes as
    // they were.
    const bool untouched = !box->isModified() && box->text() == ProgramNameText(rule);
    // The name field holds 31 bytes and its NUL; a longer text leaves the old name.
    if (!untouched && program.size() < sizeof rule.programName) {
      // Zeroing first leaves every byte after the name at NUL.
      std::memset(rule.programName, 0, sizeof rule.programName);
      std::memcpy(rule.programName, program.data(), program.size());
    }
  } else {
    // Whole-system and all-programs rules keep no program name.
    std::memset(rule.programName, 0, sizeof rule.programName);
  }
  // The log and alarm bits are cleared, then set from their boxes; every other bit is kept.
  rule.flags = (rule.flags & ~(pylo::kRuleFlagLog | pylo::kRuleFlagAlarm)) |
               (action_->Log()->isChecked() ? std::uint32_t{pylo::kRuleFlagLog} : 0u) |
               (action_->Alarm()->isChecked() ? std::uint32_t{pylo::kRuleFlagAlarm} : 0u);
  // Sections are stored with the new protocol's lists, after any reset above.
  StorePacketSections(protocol);
}

void RuleEditorFrame::StorePacketSections(std::uint32_t protocol) {
  pylo::PacketRule& rule = packet_.rule;
  for (const PacketList list : PacketListsOf(protocol)) {
    pylo::MatchSpec& condition = ConditionOf(rule, list);
    std::vector<std::uint32_t>& values = packet_.Values(list);
    switch (list) {
      case PacketList::kLocalAddress:
        localAddress_->Store(condition, values);
        break;
      case PacketList::kRemoteAddress:
        StoreAddressSection(remoteAddress_->Text(), condition, values);
        break;
      case PacketList::kLocalPort:
        StorePortSection(localPort_->Text(), condition, values);
        break;
      case PacketList::kRemotePort:
        StorePortSection(remotePort_->Text(), condition, values);
        break;
    }
  }
  // The ICMP type and code masks are written only for ICMP rules.
  if (protocol == kIcmp) SetIcmpMasks(rule, icmp_->TypeMask(), icmp_->CodeMask());
}

RuleSummaryState RuleEditorFrame::SummaryState() const {
  RuleSummaryState state;
  state.applicationMode = applicationMode_;
  // Application mode's summary needs only the name and the ticked match action.
  if (applicationMode_) {
    state.name = name_->text().toStdString();
    // Checked may give no button, in which case matchAction keeps its default.
    if (const QAbstractButton* checked = matchAction_->Checked()) {
      state.matchAction = checked->text().toStdString();
    }
    return state;
  }
  state.protocol = static_cast<std::uint32_t>(std::max(0, protocol_->currentIndex()));
  state.protocolText = protocol_->currentText().toStdString();
  state.allPrograms = Caption(ruleObject_->Option(RuleObjectPage::kAllPrograms));
  state.oneProgram = Caption(ruleObject_->Option(RuleObjectPage::kOneProgram));
  state.wholeSystem = Caption(ruleObject_->Option(RuleObjectPage::kWholeSystem));
  state.program = ruleObject_->Program()->text().toStdString();
  // Every condition box is captured, hidden ones included, along with its visibility.
  for (std::size_t i = 0; i < ConditionsPage::kBoxCount; ++i) {
    state.conditions[i] = Caption(conditions_->Box(i));
  }
  if (const QAbstractButton* checked = action_->Checked()) {
    state.action = checked->text().toStdString();
  }
  state.log = Caption(action_->Log());
  state.alarm = Caption(action_->Alarm());
  state.remoteAddress = remoteAddress_->Text();
  state.remotePort = remotePort_->Text();
  state.localAddressesSpecified = localAddress_->Specified()->isChecked();
  state.localAddresses = localAddress_->Checked();
  state.localPort = localPort_->Text();
  state.allTypes = icmp_->AllTypes()->isChecked();
  state.allCodes = icmp_->AllCodes()->isChecked();
  state.checkedTypes = icmp_->CheckedTypeCaptions();
  state.checkedCodes = icmp_->CheckedCodeCaptions();
  return state;
}

}  // namespace kest
