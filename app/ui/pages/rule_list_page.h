// Pages 1 and 2: the application and packet rule lists as check lists, row i standing for
// rule i. A click applies the row's mark to its rule and uploads the list at once.
#pragma once

#include <functional>
#include <string>

#include "app/link/rule_lists.h"
#include "app/ui/pages/page_frame.h"

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;

namespace kest {

class RuleListPage : public PageFrame {
 public:
  // Sends the page's list to the daemon.
  using Upload = std::function<void()>;

  RuleListPage(int page, Upload upload, QWidget* parent = nullptr);

  // Rows made anew from the list.
  void Fill(const AppRuleList& rules);
  void Fill(const PacketRuleList& rules);
  // A rule made from an answered question: its row goes at the end.
  void AppendRow(const std::string& text, bool marked);

  QListWidget* List() const { return list_; }
  QPlainTextEdit* Memo() const { return memo_; }

  // Page 1 and page 2 have their own lists; the one this page shows.
  void ShowAppRules(AppRuleList* rules) { appRules_ = rules; }
  void ShowPacketRules(PacketRuleList* rules) { packetRules_ = rules; }

 private:
  void ItemClicked(QListWidgetItem* item);
  void AppRowClicked(int row, bool marked);
  void PacketRowClicked(int row, bool marked);
  QListWidgetItem* AddRow(const QString& text, bool marked);

  Upload upload_;
  AppRuleList* appRules_ = nullptr;
  PacketRuleList* packetRules_ = nullptr;
  QListWidget* list_;
  QPlainTextEdit* memo_;
};

}  // namespace kest
