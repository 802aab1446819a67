// Page 6: the TCP connections, kept sorted, with the command that cuts one.
#pragma once

#include <QHash>
#include <QString>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "app/link/driver_link.h"
#include "app/ui/monitor/keyed_rows.h"
#include "app/ui/monitor/ports_view.h"
#include "driver/logic/connection_entry.h"

class QAction;
class QMenu;

namespace kest {

enum ConnectionsColumn {
  kLocalColumn,
  kRemoteColumn,
  kConnectionProcessColumn,
  kTrafficColumn,
};

class ConnectionsView : public QTreeWidget {
  Q_OBJECT

 public:
  // Asks the user a yes/no question (text, caption); true for OK.
  using Confirm = std::function<bool(const QString& text, const QString& caption)>;
  // Hands a remote address to the route tracing page.
  using TraceHook = std::function<void(QString remoteAddress)>;

  ConnectionsView(DriverLink& link, SortColumn& sortColumn, QWidget* parent = nullptr);

  // Rows are keyed by local endpoint and traffic; after the update the list is sorted by the
  // shared column.
  void Refresh(std::span<const pylo::ConnectionEntry> entries);
  void SortByColumn(int column);

  // "断开该连接": after the user agrees, asks the daemon to cut the selected connection.
  void AbortSelected();
  // "追捕黑客": the selected row's remote address to the trace hook.
  void TraceSelected();

  void SetConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
  void SetTraceHook(TraceHook hook) { traceHook_ = std::move(hook); }

  QMenu* ContextMenu() const { return menu_; }
  // The Key of a row's connection.
  static std::optional<std::uint32_t> RowKey(const QTreeWidgetItem* row);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QTreeWidgetItem* NewRow(const pylo::ConnectionEntry& entry, const QString& localText,
                          const QString& trafficText);
  void SortRows();
  QTreeWidgetItem* SelectedRow() const;

  DriverLink& link_;
  SortColumn& sortColumn_;
  Confirm confirm_;
  TraceHook traceHook_;
  QMenu* menu_;
  KeyedRows rows_;     // by local text followed by traffic text
  int sortedBy_ = -1;  // the column of the last sort; none yet
};

}  // namespace kest
