// Application mode of the rule editor frame: the tree of protocol groups, whose pages are
// loaded from the group when selected and stored back when left.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTreeWidget>

#include "app/ui/editor/editor_pages.h"
#include "app/ui/editor/rule_editor_frame.h"
#include "app/ui/editor/rule_sections.h"
#include "driver/logic/request_judge.h"

namespace kest {
namespace {

// Indices of the conditions page's check boxes as Box takes them; box 2 is hidden in every group
// here.
constexpr std::size_t kReceiveBox = 0;
constexpr std::size_t kSendBox = 1;
constexpr std::size_t kConnectTimeBox = 2;  // packet mode only
constexpr std::size_t kConnectBox = 3;
constexpr std::size_t kServiceBox = 4;

// The request kind each box of "访问审核设置" stands for in a group; 0 where it is hidden.
struct AccessBoxes {
  std::uint32_t receive, send, connect, service;
};
// For TCP the fourth box stands for accepting; for UDP the connect box is hidden and the service
// box stands for opening; IP keeps only receive and send.
AccessBoxes AccessBoxesOf(const QString& group) {
  if (group == QLatin1String("TCP")) {
    return {pylo::kRequestReceive, pylo::kRequestSend, pylo::kRequestConnect, pylo::kRequestAccept};
  }
  if (group == QLatin1String("UDP")) {
    return {pylo::kRequestReceive, pylo::kRequestSend, 0, pylo::kRequestOpen};
  }
  return {pylo::kRequestReceive, pylo::kRequestSend, 0, 0};
}

struct GroupLists {
  AppList localAddress, remoteAddress, localPort, remotePort;
  bool hasPorts;
};
// Maps a group to the app-rule lists behind its pages. For IP the port fields repeat the address
// lists and hasPorts is false, so the port cases in ShowGroupPage and StorePage never reach them.
GroupLists ListsOf(const QString& group) {
  if (group == QLatin1String("TCP")) {
    return {AppList::kTcpLocalAddress, AppList::kTcpRemoteAddress, AppList::kTcpLocalPort,
            AppList::kTcpRemotePort, true};
  }
  if (group == QLatin1String("UDP")) {
    return {AppList::kUdpLocalAddress, AppList::kUdpRemoteAddress, AppList::kUdpLocalPort,
            AppList::kUdpRemotePort, true};
  }
  return {AppList::kIpLocalAddress, AppList::kIpRemoteAddress, AppList::kIpLocalAddress,
          AppList::kIpRemoteAddress, false};
}

// Action nodes and an empty shown_ have no group, so both showing and storing stop on them.
bool IsGroup(const QString& group) {
  return group == QLatin1String("TCP") || group == QLatin1String("UDP") ||
         group == QLatin1String("IP");
}

}  // namespace

// The tree replaces the selectors, and the match-action page is shown with no group page loaded.
void RuleEditorFrame::ShowAppRule(bool isNew) {
  applicationMode_ = true;
  selectors_->hide();
  tree_->show();
  tree_->expandAll();
  {
    // Selecting the first node is where the tree starts, not a choice of the user's.
    const QSignalBlocker blocker(tree_);
    // With signals blocked TreeChanged does not run. So it cannot store the controls of a page
    // from an earlier show into app_, which now holds this rule.
    tree_->setCurrentItem(tree_->topLevelItem(0));
  }
  tree_->scrollToItem(tree_->topLevelItem(0));
  pages_->setCurrentIndex(kMatchActionPage);
  // An empty shown_ makes StorePage do nothing until the user opens a group page.
  shown_ = TreeNode{};
  conditions_->RestoreCaptions();
  // The connect-time box belongs to packet mode only.
  conditions_->Box(kConnectTimeBox)->hide();

  // A new rule keeps whatever the name and description boxes already hold.
  if (!isNew) {
    const QString path = QString::fromStdString(app_.path);
    name_->setText(path);
    description_->setPlainText(QStringLiteral("应用程序") + path +
                               QStringLiteral("访问网络的规则"));
  }
  matchAction_->SetAction(app_.rule.matchAction);
  defaultAction_->SetAction(app_.rule.defaultAction);
  RebuildSummary();
}

void RuleEditorFrame::TreeChanged(QTreeWidgetItem* current) {
  if (current == nullptr) return;
  const TreeNode node{current->data(0, Qt::UserRole).toString(),
                      current->data(0, Qt::UserRole + 1).toInt(), current->text(0)};
  // A group node names no page of its own: the page in view stays, and stays to be stored.
  if (node.page < 0) return;
  // Reselecting the page already in view returns early, so it is neither stored nor reloaded.
  if (node.page == shown_.page && node.group == shown_.group) return;
  // The page being left is written into its group before the controls are reloaded for the new
  // node; without this, edits on the old page would be lost.
  StorePage();
  shown_.page = node.page;
  shown_.text = node.text;
  // Action nodes carry no group, so shown_ keeps the last group. Their page numbers have no case
  // in StorePage, so nothing is stored for them.
  if (!node.group.isEmpty()) shown_.group = node.group;
  pages_->setCurrentIndex(node.page);
  ShowGroupPage(shown_);
  RebuildSummary();
}

void RuleEditorFrame::ShowGroupPage(const TreeNode& node) {
  if (!IsGroup(node.group)) return;
  const GroupLists lists = ListsOf(node.group);
  const auto show = [this](AppList list) {
    // Each page is filled from the rule's condition for a list together with that list's values.
    return std::pair(ConditionOf(app_.rule, list), app_.Values(list));
  };
  switch (node.page) {
    case kConditionsPage:
      ShowAccessPage(node.group);
      break;
    case kLocalAddressPage: {
      const auto [condition, values] = show(lists.localAddress);
      localAddress_->Show(ShowLocalAddresses(condition, values));
      break;
    }
    case kRemoteAddressPage: {
      const auto [condition, values] = show(lists.remoteAddress);
      remoteAddress_->Show(ShowAddressSection(condition, values));
      break;
    }
    case kLocalPortPage:
      if (lists.hasPorts) {
        const auto [condition, values] = show(lists.localPort);
        localPort_->Show(ShowPortSection(condition, values));
      }
      break;
    case kRemotePortPage:
      if (lists.hasPorts) {
        const auto [condition, values] = show(lists.remotePort);
        remotePort_->Show(ShowPortSection(condition, values));
      }
      break;
    default:
      break;
  }
}

std::uint32_t RuleEditorFrame::AccessKinds(const QString& group) const {
  if (group == QLatin1String("TCP")) return app_.rule.tcp.kinds;
  if (group == QLatin1String("UDP")) return app_.rule.udp.kinds;
  return app_.rule.ip.kinds;
}

void RuleEditorFrame::ShowAccessPage(const QString& group) {
  const AccessBoxes boxes = AccessBoxesOf(group);
  const std::uint32_t kinds = AccessKinds(group);
  // A box is shown only for a nonzero kind, and ticked only when that kind's bit is set; for UDP
  // the connect box ends hidden and unticked.
  const auto set = [this, kinds](std::size_t box, std::uint32_t kind) {
    conditions_->Box(box)->setVisible(kind != 0);
    conditions_->Box(box)->setChecked(kind != 0 && (kinds & kind) != 0);
  };
  set(kReceiveBox, boxes.receive);
  set(kSendBox, boxes.send);
  set(kConnectBox, boxes.connect);
  set(kServiceBox, boxes.service);
  conditions_->Box(kConnectTimeBox)->hide();
}

void RuleEditorFrame::StoreAccessKinds(const QString& group) {
  const AccessBoxes boxes = AccessBoxesOf(group);
  std::uint32_t kinds = 0;
  // Only ticked boxes add their bit; a hidden box stands for kind 0, so it adds nothing even if
  // ticked.
  const auto add = [this, &kinds](std::size_t box, std::uint32_t kind) {
    if (conditions_->Box(box)->isChecked()) kinds |= kind;
  };
  add(kReceiveBox, boxes.receive);
  add(kSendBox, boxes.send);
  add(kConnectBox, boxes.connect);
  add(kServiceBox, boxes.service);
  // The group's kinds are replaced whole, not merged, so an unticked box clears its bit.
  if (group == QLatin1String("TCP")) {
    app_.rule.tcp.kinds = kinds;
  } else if (group == QLatin1String("UDP")) {
    app_.rule.udp.kinds = kinds;
  } else {
    app_.rule.ip.kinds = kinds;
  }
}

void RuleEditorFrame::StorePage() {
  // Outside application mode, or while no group page is in view, there is nothing to store.
  if (!applicationMode_ || !IsGroup(shown_.group)) return;
  const GroupLists lists = ListsOf(shown_.group);
  // Conditions are reached by reference, so the pages write straight into app_.rule.
  const auto condition = [this](AppList list) -> pylo::MatchSpec& {
    return ConditionOf(app_.rule, list);
  };
  switch (shown_.page) {
    case kConditionsPage:
      StoreAccessKinds(shown_.group);
      break;
    case kLocalAddressPage:
      localAddress_->Store(condition(lists.localAddress), app_.Values(lists.localAddress));
      break;
    case kRemoteAddressPage:
      StoreAddressSection(remoteAddress_->Text(), condition(lists.remoteAddress),
                          app_.Values(lists.remoteAddress));
      break;
    case kLocalPortPage:
      if (lists.hasPorts) {
        StorePortSection(localPort_->Text(), condition(lists.localPort),
                         app_.Values(lists.localPort));
      }
      break;
    case kRemotePortPage:
      if (lists.hasPorts) {
        StorePortSection(remotePort_->Text(), condition(lists.remotePort),
                         app_.Values(lists.remotePort));
      }
      break;
    default:
      break;
  }
}

// StorePage comes first, since the page in view is otherwise stored only when the tree leaves it;
// the two actions are read from their pages every time.
void RuleEditorFrame::StoreAppRule() {
  StorePage();
  app_.rule.matchAction = matchAction_->Action();
  app_.rule.defaultAction = defaultAction_->Action();
}

}  // namespace kest
