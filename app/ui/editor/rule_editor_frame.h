// The rule editor frame: works on a private copy of one packet rule or one application rule,
// shows it on its pages and stores the pages back into the copy.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/link/rule_lists.h"
#include "app/ui/editor/entry_asker.h"
#include "app/ui/editor/program_chooser.h"
#include "app/ui/editor/rule_summary.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kest {

class ActionPage;
class ConditionsPage;
class IcmpPage;
class LocalAddressPage;
class PortPage;
class RemoteAddressPage;
class RuleObjectPage;

class RuleEditorFrame : public QWidget {
 public:
  using AddressSource = std::function<std::vector<std::string>()>;

  explicit RuleEditorFrame(QWidget* parent = nullptr);
  ~RuleEditorFrame() override;

  // The working copies, zero for a fresh frame.
  PacketRuleItem& PacketCopy();
  AppRuleItem& AppCopy();

  // Packet mode: the copy on the pages (a new rule keeps the frame's initial texts).
  void ShowPacketRule(bool isNew);
  // "确定" in packet mode.
  void StorePacketRule();
  // Application mode: the tree in place of the protocol and page list.
  void ShowAppRule(bool isNew);
  // "确定" in application mode: the page in view, then both actions.
  void StoreAppRule();
  // The page in view back into the group it was loaded from.
  void StorePage();
  // The read-only "描述" box's text.
  QString SummaryText() const;

  bool ApplicationMode() const { return applicationMode_; }
  // Hooks for the program "+", the lists' "+" and the machine's own addresses.
  void SetProgramChooser(ProgramChooser chooser) { chooser_ = std::move(chooser); }
  void SetEntryAsker(EntryAsker asker) { asker_ = std::move(asker); }
  void SetLocalAddressSource(AddressSource source) { localAddresses_ = std::move(source); }

  // The page stack's current page number.
  int CurrentPage() const;
  // Rebuilds the "描述" box from the controls.
  void RebuildSummary();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // An application-mode tree node: the group it belongs to and the page it shows.
  struct TreeNode {
    QString group;  // "TCP", "UDP", "IP", or empty for a root
    int page = -1;  // -1 for a group node
    QString text;
  };

  void BuildControls();
  QWidget* BuildSelectors();
  void BuildTree();
  void ConnectSummary();

  void ProtocolChanged();
  void PageListClicked();
  void TreeChanged(QTreeWidgetItem* current);
  void ShowGroupPage(const TreeNode& node);
  void ShowAccessPage(const QString& group);
  std::uint32_t AccessKinds(const QString& group) const;
  void StoreAccessKinds(const QString& group);
  void StorePacketSections(std::uint32_t protocol);
  void ShowPacketSections();
  RuleSummaryState SummaryState() const;

  PacketRuleItem packet_;
  AppRuleItem app_;
  bool applicationMode_ = false;
  // Packet mode: the name and description boxes hold the rule's own texts.
  bool textsFromRule_ = false;
  TreeNode shown_;  // application mode: the page being shown
  QString summaryText_;

  ProgramChooser chooser_;
  EntryAsker asker_;
  AddressSource localAddresses_;

  QLineEdit* name_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QPlainTextEdit* summary_ = nullptr;
  QWidget* selectors_ = nullptr;
  QComboBox* protocol_ = nullptr;
  QListWidget* pageList_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  ConditionsPage* conditions_ = nullptr;
  RemoteAddressPage* remoteAddress_ = nullptr;
  PortPage* remotePort_ = nullptr;
  LocalAddressPage* localAddress_ = nullptr;
  PortPage* localPort_ = nullptr;
  RuleObjectPage* ruleObject_ = nullptr;
  ActionPage* action_ = nullptr;
  IcmpPage* icmp_ = nullptr;
  ActionPage* matchAction_ = nullptr;
  ActionPage* defaultAction_ = nullptr;
};

}  // namespace kest
