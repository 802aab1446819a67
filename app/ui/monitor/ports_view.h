// Page 5: the open local ports, one row per port number.
#pragma once

#include <QHash>
#include <QString>
#include <QTreeWidget>
#include <cstdint>
#include <span>

#include "app/ui/monitor/keyed_rows.h"
#include "app/ui/monitor/programs_view.h"
#include "app/ui/program_looks.h"
#include "driver/logic/connection_entry.h"

namespace kest {

// The column the ports list and the connections list sort by; a click on either sets it. Both
// sort ascending, by case-insensitive text unless a column says otherwise.
struct SortColumn {
  int column = 0;
};

enum PortsColumn { kPortsTypeColumn, kPortsPortColumn, kPortsProcessColumn, kPortsPathColumn };

class PortsView : public QTreeWidget {
  Q_OBJECT

 public:
  PortsView(IconCache& icons, SortColumn& sortColumn,
            ImagePathLookup imagePaths = SystemImagePaths(), QWidget* parent = nullptr);

  // Rows are keyed by the port text alone: the first endpoint met on a port stands for all.
  void Refresh(std::span<const pylo::ConnectionEntry> entries);
  // What a click on a column header does.
  void SortByColumn(int column);

 private:
  QTreeWidgetItem* NewRow(const pylo::ConnectionEntry& entry, const QString& portText);

  IconCache& icons_;
  SortColumn& sortColumn_;
  ImagePathLookup imagePaths_;
  KeyedRows rows_;  // by port text
};

}  // namespace kest
