// The selected row of a refreshed list, kept across the refresh: a row stands for something
// (a port, a connection, a program), and when the refresh replaces the row the selection moves
// to the row that now stands for the same thing. Without this a list refreshed every second
// would drop the user's choice before a command could act on it.
#pragma once

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVariant>

namespace kest {

// Where a row keeps what it stands for.
inline constexpr int kRowIdentityRole = Qt::UserRole + 16;

class KeptSelection {
 public:
  // Notes what the selected row stands for, before the refresh.
  explicit KeptSelection(QTreeWidget& list) : list_(list) {
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    if (!selected.isEmpty()) identity_ = selected.front()->data(0, kRowIdentityRole);
  }
  KeptSelection(const KeptSelection&) = delete;
  KeptSelection& operator=(const KeptSelection&) = delete;

  // After the refresh: when the selected row went, selects the row standing for the same
  // thing, or nothing when none does, so that no command acts on a row the user never chose.
  ~KeptSelection() {
    if (!identity_.isValid()) return;
    const QList<QTreeWidgetItem*> selected = list_.selectedItems();
    if (!selected.isEmpty() && selected.front()->data(0, kRowIdentityRole) == identity_) return;
    for (QTreeWidgetItemIterator it(&list_); *it; ++it) {
      if ((*it)->data(0, kRowIdentityRole) == identity_) {
        list_.setCurrentItem(*it);
        (*it)->setSelected(true);
        return;
      }
    }
    list_.clearSelection();
  }

 private:
  QTreeWidget& list_;
  QVariant identity_;
};

}  // namespace kest
