// The rows of a list kept between refreshes and found by a key: each refresh marks the rows
// it meets, makes those it lacks, and removes the rows it did not meet.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QTreeWidgetItem>
#include <cstdint>

namespace kest {

class KeyedRows {
 public:
  void StartRefresh() { ++pass_; }

  // Marks the row under `key`; a missing one is made by `make` and appended to `added`, for
  // the list to take in one go.
  template <typename Make>
  void Mark(const QString& key, Make&& make, QList<QTreeWidgetItem*>& added) {
    auto it = rows_.find(key);
    if (it == rows_.end()) {
      QTreeWidgetItem* row = make();
      added.append(row);
      it = rows_.insert(key, Row{row, 0});
    }
    it->seen = pass_;
  }

  // Deletes the rows this refresh did not mark, which takes them out of their list.
  void RemoveUnmarked() {
    for (auto it = rows_.begin(); it != rows_.end();) {
      if (it->seen == pass_) {
        ++it;
        continue;
      }
      delete it->item;
      it = rows_.erase(it);
    }
  }

 private:
  struct Row {
    QTreeWidgetItem* item = nullptr;
    std::uint64_t seen = 0;
  };
  QHash<QString, Row> rows_;
  std::uint64_t pass_ = 0;
};

}  // namespace kest
