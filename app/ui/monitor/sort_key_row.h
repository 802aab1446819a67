// A list row whose texts never change, so the forms the sort compares are made once, when the
// row is made, rather than at every comparison.
#pragma once

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <array>

namespace kest {

template <int Columns>
class SortKeyRow : public QTreeWidgetItem {
 public:
  explicit SortKeyRow(const QStringList& texts) : QTreeWidgetItem(texts) {}

  // Every row of a list holding these is of the same kind.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = std::clamp(treeWidget()->sortColumn(), 0, Columns - 1);
    return keys_[column] < static_cast<const SortKeyRow&>(other).keys_[column];
  }

 protected:
  std::array<QString, Columns> keys_;
};

}  // namespace kest
