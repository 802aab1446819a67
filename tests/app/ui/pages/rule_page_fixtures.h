// What the rule page tests share: the daemon's own logic behind a real socket that the pages
// upload to, what the daemon holds afterwards, rows read back and modal dialogs answered.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/link/driver_link.h"
#include "app/link/rule_lists.h"
#include "app/ui/pages/rule_list_page.h"
#include "app/ui/prompts/notify_dialog.h"
#include "driver/logic/app_rule_set.h"
#include "driver/logic/packet_rule_set.h"
#include "tests/app/ui/prompts/prompt_fixtures.h"

namespace kest::testing {

inline AppRuleItem AppRule(const char* path, std::uint32_t access, std::uint32_t action,
                           std::uint32_t ruleId = 0) {
  AppRuleItem rule;
  rule.path = path;
  rule.rule.ruleId = ruleId;
  rule.rule.access = access;
  rule.rule.matchAction = action;
  return rule;
}

inline PacketRuleItem PacketRule(const char* name, std::uint32_t protocol, std::uint32_t ruleId,
                                 std::uint32_t flags = 0) {
  PacketRuleItem rule;
  rule.name = name;
  rule.description = "about " + std::string(name);
  rule.rule.protocol = protocol;
  rule.rule.ruleId = ruleId;
  rule.rule.flags = flags;
  return rule;
}

// Rows as "text +" (marked) or "text -".
inline QStringList Rows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) {
    rows << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? " +" : " -");
  }
  return rows;
}

// Selects the row and clicks it, as the list reports a mouse click.
inline void ClickRow(RuleListPage& page, int row) {
  QListWidgetItem* item = page.List()->item(row);
  page.List()->setCurrentItem(item);
  emit page.List()->itemClicked(item);
}

inline QPushButton* Button(const QWidget& page, const char* name) {
  auto* button = page.findChild<QPushButton*>(QString::fromLatin1(name));
  if (!button) qWarning("no button %s", name);
  return button;
}

// Once a modal window named `objectName` is up, runs `act` on it (once). Gives up after
// about five seconds; `acted` tells whether it ran.
class ModalAnswer {
 public:
  ModalAnswer(QString objectName, std::function<void(QWidget*)> act)
      : objectName_(std::move(objectName)), act_(std::move(act)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }
  bool Acted() const { return acted_; }

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->objectName() == objectName_) {
      timer_.stop();
      acted_ = true;
      act_(modal);
    } else if (++looks_ > 500) {
      timer_.stop();
    }
  }
  QString objectName_;
  std::function<void(QWidget*)> act_;
  QTimer timer_;
  int looks_ = 0;
  bool acted_ = false;
};

// Clicks the named push button of the modal window.
inline std::function<void(QWidget*)> Press(const char* buttonName) {
  return [buttonName](QWidget* modal) {
    auto* button = modal->findChild<QPushButton*>(QString::fromLatin1(buttonName));
    QVERIFY2(button, buttonName);
    button->click();
  };
}

// In the rule dialog: what a user does to make a packet rule of `protocol` (0 IP .. 4 UDP)
// named `name` that blocks what this machine sends, to remote port `port` when given, and
// "确定".
inline void MakeBlockingRule(QWidget* dialog, int protocol, const QString& name, int port = 0) {
  auto find = [dialog](const char* objectName) {
    auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(objectName));
    if (!widget) qFatal("no control %s in the rule dialog", objectName);
    return widget;
  };
  auto* protocols = static_cast<QComboBox*>(find("ProtocolCombo"));
  protocols->setCurrentIndex(protocol);
  emit protocols->activated(protocol);
  auto* nameBox = static_cast<QLineEdit*>(find("NameEdit"));
  nameBox->setText(name);
  nameBox->setModified(true);
  static_cast<QAbstractButton*>(find("BlockOption"))->click();
  static_cast<QAbstractButton*>(find("WholeSystemOption"))->click();
  static_cast<QAbstractButton*>(find("ReceiveBox"))->setChecked(false);
  static_cast<QAbstractButton*>(find("SendBox"))->setChecked(true);
  if (port != 0) {
    static_cast<QAbstractButton*>(find("RemoteOnePortOption"))->click();
    static_cast<QLineEdit*>(find("RemoteStartEdit"))->setText(QString::number(port));
  }
  static_cast<QAbstractButton*>(find("okButton"))->click();
}

// In the rule dialog in application mode: "符合规则时" set to `optionName` ("MatchPassOption",
// "MatchBlockOption", "MatchAskOption"), then "确定".
inline void SetMatchAction(QWidget* dialog, const char* optionName) {
  auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("GroupTree"));
  QVERIFY(tree);
  const auto nodes = tree->findItems(QString::fromUtf8("符合规则时"), Qt::MatchExactly);
  QCOMPARE(nodes.size(), 1);
  tree->setCurrentItem(nodes.front());
  auto* option = dialog->findChild<QAbstractButton*>(QString::fromLatin1(optionName));
  QVERIFY2(option, optionName);
  option->click();
  dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
}

// The daemon and a link to it, and the two lists with their upload calls.
struct PageRig {
  PageRig() { QVERIFY(link.Connect(daemon.server.SocketPath())); }

  UploadCall AppUpload() {
    return [this](pylo::ByteSpan block) { return link.UploadAppRules(block); };
  }
  UploadCall PacketUpload() {
    return [this](pylo::ByteSpan block) { return link.UploadPacketRules(block); };
  }
  std::size_t AppUploads() const { return daemon.server.CountOf(pylo::kIoctlSetAppRules); }
  std::size_t PacketUploads() const { return daemon.server.CountOf(pylo::kIoctlSetPacketRules); }

  // What the daemon holds: "path access action" per application rule.
  QStringList DaemonAppRules() const {
    QStringList rules;
    const auto set = daemon.core.appRules.Acquire();
    if (!set) return {QStringLiteral("none")};
    for (std::size_t i = 0; i < set->Rules().size(); ++i) {
      const pylo::AppRule rule = set->Rules()[i];
      rules << QStringLiteral("%1 %2 %3")
                   .arg(QString::fromUtf8(set->PathOf(i).data(),
                                          static_cast<qsizetype>(set->PathOf(i).size())))
                   .arg(rule.access)
                   .arg(rule.matchAction);
    }
    return rules;
  }
  // The rule ids of the daemon's table for `protocol`, in order; a disabled rule as "-id".
  QStringList DaemonPacketTable(pylo::RuleProtocol protocol) const {
    QStringList ids;
    const auto set = daemon.core.packetRules.Acquire();
    if (!set) return {QStringLiteral("none")};
    for (const pylo::PacketRule& rule : set->Table(protocol)) {
      const std::uint32_t id = rule.ruleId;
      const std::uint32_t flags = rule.flags;
      ids << ((flags & pylo::kRuleFlagDisabled) ? "-" : "") + QString::number(id);
    }
    return ids;
  }

  TestDaemon daemon;
  DriverLink link;
  AppRuleList appRules;
  PacketRuleList packetRules;
};

}  // namespace kest::testing
