/*
 * Shows the daemon's TCP connections as a sortable list with a context menu that cuts a connection
 * or traces its remote address. Refresh builds rows through KeyedRows, keyed by local endpoint
 * plus traffic text. KeptSelection keeps the chosen connection selected across row swaps by
 * matching the connection key stored in each row. The sort column lives in a SortColumn shared
 * with the ports view, so a header click there changes what this list sorts by on its next
 * refresh. The menu's commands read the selected row's stored data and act through DriverLink or
 * the trace hook.
 */
#include "app/ui/monitor/connections_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <algorithm>
#include <array>

#include "app/lang/language.h"
#include "app/link/address_text.h"
#include "app/ui/monitor/entry_texts.h"
#include "app/ui/monitor/kept_selection.h"
#include "app/ui/monitor/sort_key_row.h"

namespace kest {
namespace {

// Both roles sit on the local column's item, and NewRow and RowKey must use the same ones;
// kRowIdentityRole at UserRole + 16 stays clear of them.
constexpr int kKeyRole = Qt::UserRole;
// The bare remote address without its port, which TraceSelected hands to the trace hook.
constexpr int kRemoteAddressRole = Qt::UserRole + 1;

// Its columns compare as their case-folded texts.
class ConnectionRow final : public SortKeyRow<4> {
 public:
  explicit ConnectionRow(const QStringList& texts) : SortKeyRow(texts) {
    // SortKeyRow<4> compares rows by keys_, so folding case makes "Sshd" and "sshd" sort as equal;
    // a missing text gives an empty key through value().
    for (int column = 0; column < 4; ++column) keys_[column] = texts.value(column).toCaseFolded();
  }
};

// The default confirm_: anything but OK, including closing the box, counts as no.
bool AskWithMessageBox(QWidget* parent, const QString& text, const QString& caption) {
  return QMessageBox::question(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

// The object name lets the item be found apart from its translated text.
QAction* NamedAction(QMenu* menu, const char* name, const QString& text) {
  QAction* action = menu->addAction(text);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

ConnectionsView::ConnectionsView(DriverLink& link, SortColumn& sortColumn, QWidget* parent)
    : QTreeWidget(parent), link_(link), sortColumn_(sortColumn), menu_(new QMenu(this)) {
  setObjectName(QStringLiteral("ConnectionsList"));
  setRootIsDecorated(false);
  setHeaderLabels({TranslateText(QStringLiteral("本地地址")),
                   TranslateText(QStringLiteral("远程地址")), TranslateText(QStringLiteral("进程")),
                   TranslateText(QStringLiteral("流量"))});
  header()->setSectionsClickable(true);
  // Addresses and ports shown whole; the last column takes the rest of the width.
  for (int column = 0; column + 1 < columnCount(); ++column)
    header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  // A header click records the column in the shared SortColumn before sorting.
  connect(header(), &QHeaderView::sectionClicked, this, &ConnectionsView::SortByColumn);

  // AbortSelected asks through confirm_, so SetConfirm can replace this box.
  confirm_ = [this](const QString& text, const QString& caption) {
    return AskWithMessageBox(this, text, caption);
  };
  menu_->setObjectName(QStringLiteral("ConnectionsMenu"));
  connect(NamedAction(menu_, "AbortConnectionItem", TranslateText(QStringLiteral("断开该连接"))),
          &QAction::triggered, this, &ConnectionsView::AbortSelected);
  connect(NamedAction(menu_, "TraceHackerItem", TranslateText(QStringLiteral("追捕黑客"))),
          &QAction::triggered, this, &ConnectionsView::TraceSelected);
}

// A null row, or a row whose key role holds no number, yields nullopt, and AbortSelected then does
// nothing.
std::optional<std::uint32_t> ConnectionsView::RowKey(const QTreeWidgetItem* row) {
  if (!row) return std::nullopt;
  bool ok = false;
  const uint key = row->data(kLocalColumn, kKeyRole).toUInt(&ok);
  if (!ok) return std::nullopt;
  return key;
}

void ConnectionsView::SortByColumn(int column) {
  sortColumn_.column = column;
  SortRows();
}

// sortedBy_ lets Refresh skip the sort when no rows were added and the column is unchanged.
void ConnectionsView::SortRows() {
  sortItems(sortColumn_.column, Qt::AscendingOrder);
  sortedBy_ = sortColumn_.column;
}

// Only the first selected item counts; null when nothing is selected.
QTreeWidgetItem* ConnectionsView::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

// Without a key, or on any answer but OK, nothing reaches the daemon.
void ConnectionsView::AbortSelected() {
  const auto key = RowKey(SelectedRow());
  if (!key) return;
  if (!confirm_(TranslateText(QStringLiteral("真的要断开该连接吗？")),
                TranslateText(QStringLiteral("断开连接"))))
    return;
  link_.AbortConnection(*key);
}

void ConnectionsView::TraceSelected() {
  const QTreeWidgetItem* row = SelectedRow();
  // Does nothing when no row is selected or no hook is set.
  if (!row || !traceHook_) return;
  traceHook_(row->data(kLocalColumn, kRemoteAddressRole).toString());
}

void ConnectionsView::contextMenuEvent(QContextMenuEvent* event) {
  // The menu opens wherever the click falls, even on empty space; its commands check the selection
  // themselves.
  menu_->popup(event->globalPos());
}

QTreeWidgetItem* ConnectionsView::NewRow(const pylo::ConnectionEntry& entry,
                                         const QString& localText, const QString& trafficText) {
  auto* row =
      new ConnectionRow({localText, RemoteEndpointText(entry), ProcessText(entry), trafficText});
  // The same key serves AbortConnection and KeptSelection's identity.
  const std::uint32_t key = entry.key;
  row->setData(kLocalColumn, kKeyRole, key);
  // A connection's row is replaced whenever its byte counts change; the connection stays.
  row->setData(kLocalColumn, kRowIdentityRole, key);
  row->setData(kLocalColumn, kRemoteAddressRole,
               QString::fromStdString(AddressToText(entry.remoteAddress)));
  return row;
}

// Worked case: when connection 7's sent bytes go from 1,024 to 2,048, its traffic text changes and
// the combined key misses. NewRow makes a fresh row with identity 7, RemoveUnmarked deletes the
// old one, and KeptSelection reselects the row with identity 7.
void ConnectionsView::Refresh(std::span<const pylo::ConnectionEntry> entries) {
  // Updates stay off while rows are swapped, so the list repaints once.
  setUpdatesEnabled(false);
  // Built before any row changes so it records the current selection; its destructor restores it
  // as Refresh returns.
  const KeptSelection kept(*this);
  rows_.StartRefresh();
  QList<QTreeWidgetItem*> added;
  const EntryWords words = EntryWords::Translated();
  for (const pylo::ConnectionEntry& entry : entries) {
    // Listeners reach here with state 0 after ShowAsListeningEndpoint and get no row;
    // kUnplacedState entries are skipped as in every view.
    if (entry.transport != pylo::kTransportTcp || entry.state == 0 || entry.state == kUnplacedState)
      continue;
    const QString localText = LocalEndpointText(entry);
    const QString trafficText = TrafficText(entry, words);
    rows_.Mark(
        localText + trafficText, [&] { return NewRow(entry, localText, trafficText); }, added);
  }
  // Deleting a row takes it out of the tree, so old rows are gone before the new ones join.
  rows_.RemoveUnmarked();
  // With sortedBy_ starting at -1, the first refresh always sorts.
  addTopLevelItems(added);
  // Removing rows keeps the order; only new rows or another column need a sort.
  if (!added.isEmpty() || sortedBy_ != sortColumn_.column) SortRows();
  setUpdatesEnabled(true);
}

}  // namespace kest
