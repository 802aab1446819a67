// What the rule editor's window tests share: a dialog whose frame asks no real dialogs (the
// lists' "+" and the program "+" answer from queues) and sees two fixed machine addresses,
// and small readers of its controls by object name.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/editor/rule_dialog.h"
#include "app/ui/editor/rule_editor_frame.h"

namespace kest::testing {

inline const std::vector<std::string> kMachineAddresses = {"192.168.1.10", "10.0.0.2",
                                                           "172.16.0.1"};

struct EditorFixture {
  EditorFixture() {
    frame->SetLocalAddressSource([] { return kMachineAddresses; });
    frame->SetEntryAsker([this](QWidget*, InputMode mode) -> std::optional<QString> {
      askedModes.push_back(mode);
      if (entries.empty()) return std::nullopt;
      std::optional<QString> next = entries.front();
      entries.pop_front();
      return next;
    });
    frame->SetProgramChooser([this](QWidget*) { return chosenProgram; });
  }

  template <typename Control>
  Control* Find(const char* name) const {
    auto* control = dialog.findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }
  QAbstractButton* Button(const char* name) const { return Find<QAbstractButton>(name); }
  QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
  QListWidget* List(const char* name) const { return Find<QListWidget>(name); }

  // A click on a button, option or check box, on whatever page it stands.
  void Click(const char* name) const { Button(name)->click(); }
  // Replaces a box's text as typing does.
  void Type(const char* name, const QString& text) const {
    QLineEdit* box = Edit(name);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
  }
  // Selects a page of the page list by its text.
  void OpenPage(const QString& text) const {
    QListWidget* pages = List("PageList");
    const auto found = pages->findItems(text, Qt::MatchExactly);
    if (found.size() != 1) qFatal("no page item %s", qPrintable(text));
    pages->setCurrentItem(found.front());
    emit pages->itemClicked(found.front());
  }
  // Selects a node of the application-mode tree by its parent's and its own text.
  void OpenNode(const QString& parent, const QString& text) const {
    QTreeWidget* tree = Find<QTreeWidget>("GroupTree");
    for (QTreeWidgetItem* item : tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive)) {
      const QString parentText = item->parent() ? item->parent()->text(0) : QString();
      if (parentText == parent) {
        tree->setCurrentItem(item);
        return;
      }
    }
    qFatal("no tree node %s/%s", qPrintable(parent), qPrintable(text));
  }
  void CheckItem(const char* list, const QString& text, bool checked) const {
    const auto found = List(list)->findItems(text, Qt::MatchExactly);
    if (found.size() != 1) qFatal("no item %s", qPrintable(text));
    found.front()->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
  void SelectItem(const char* list, const QString& text) const {
    const auto found = List(list)->findItems(text, Qt::MatchExactly);
    if (found.size() != 1) qFatal("no item %s", qPrintable(text));
    List(list)->setCurrentItem(found.front());
  }
  QStringList Items(const char* list) const {
    QStringList items;
    for (int i = 0; i < List(list)->count(); ++i) items << List(list)->item(i)->text();
    return items;
  }
  QStringList CheckedItems(const char* list) const {
    QStringList items;
    for (int i = 0; i < List(list)->count(); ++i) {
      if (List(list)->item(i)->checkState() == Qt::Checked) items << List(list)->item(i)->text();
    }
    return items;
  }
  bool Checked(const char* name) const { return Button(name)->isChecked(); }
  bool Hidden(const char* name) const { return dialog.findChild<QWidget*>(name)->isHidden(); }

  // "确定" or "取消" as the user presses them.
  void Ok() const { Click("okButton"); }
  void Cancel() const { Click("cancelButton"); }

  RuleDialog dialog;
  RuleEditorFrame* frame = dialog.Frame();
  std::deque<std::optional<QString>> entries;
  std::vector<InputMode> askedModes;
  std::optional<std::string> chosenProgram;
};

}  // namespace kest::testing
