/*
 * Lists local ports, one row per distinct port text, showing a type icon, the process and the
 * program's path. Refresh walks the entries through KeyedRows keyed by that port text and keeps
 * the selection with KeptSelection, whose identity is the same text. PortRow supplies the sort
 * keys and pads the port so that ports order like numbers. A header click sorts at once and writes
 * the column into the SortColumn shared with the connections view.
 */
#include "app/ui/monitor/ports_view.h"

#include <QHeaderView>
#include <algorithm>
#include <array>

#include "app/lang/language.h"
#include "app/link/port_text.h"
#include "app/ui/monitor/entry_texts.h"
#include "app/ui/monitor/kept_selection.h"
#include "app/ui/monitor/sort_key_row.h"

namespace kest {
namespace {

class PortRow final : public SortKeyRow<4> {
 public:
  PortRow(const QStringList& texts, int image) : SortKeyRow(texts) {
    // The image index as decimal text: TCP (11) before the others (12).
    keys_[kPortsTypeColumn] = QString::number(image);
    // Padded so that text order follows port number.
    keys_[kPortsPortColumn] = NormalizePortText(texts.value(kPortsPortColumn)).toCaseFolded();
    keys_[kPortsProcessColumn] = texts.value(kPortsProcessColumn).toCaseFolded();
    // When no program path is known, this key comes from the process text.
    keys_[kPortsPathColumn] = texts.value(kPortsPathColumn).toCaseFolded();
  }
};

}  // namespace

PortsView::PortsView(IconCache& icons, SortColumn& sortColumn, ImagePathLookup imagePaths,
                     QWidget* parent)
    : QTreeWidget(parent),
      icons_(icons),
      sortColumn_(sortColumn),
      imagePaths_(std::move(imagePaths)) {
  setObjectName(QStringLiteral("PortsList"));
  setRootIsDecorated(false);
  setHeaderLabels({TranslateText(QStringLiteral("类型")), TranslateText(QStringLiteral("端口")),
                   TranslateText(QStringLiteral("进程")),
                   TranslateText(QStringLiteral("应用程序位置"))});
  header()->setSectionsClickable(true);
  // Addresses and ports shown whole; the last column takes the rest of the width.
  for (int column = 0; column + 1 < columnCount(); ++column)
    header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  connect(header(), &QHeaderView::sectionClicked, this, &PortsView::SortByColumn);
}

// Sorting happens only here; Refresh adds new rows without sorting.
void PortsView::SortByColumn(int column) {
  sortColumn_.column = column;
  sortItems(column, Qt::AscendingOrder);
}

QTreeWidgetItem* PortsView::NewRow(const pylo::ConnectionEntry& entry, const QString& portText) {
  const int image =
      entry.transport == pylo::kTransportTcp ? IconCache::kTcpImage : IconCache::kUdpImage;
  const QString process = ProcessText(entry);
  // Looked up only for a new row, since Mark calls NewRow only when the port text is not yet
  // listed.
  const auto path = imagePaths_(entry.processId);
  auto* row = new PortRow(
      {QString(), portText, process, path ? QString::fromStdString(*path) : process}, image);
  row->setIcon(kPortsTypeColumn, icons_.Image(image));
  // The same text as the KeyedRows key, so a removed and remade port row can be found again.
  row->setData(0, kRowIdentityRole, portText);
  return row;
}

void PortsView::Refresh(std::span<const pylo::ConnectionEntry> entries) {
  setUpdatesEnabled(false);
  const KeptSelection kept(*this);
  rows_.StartRefresh();
  QList<QTreeWidgetItem*> added;
  for (const pylo::ConnectionEntry& entry : entries) {
    // Entries whose port texts are equal share one row, made from the first such entry met; later
    // ones only mark it.
    if (entry.state == kUnplacedState) continue;
    const QString portText = QString::fromStdString(NumberedPortText(entry.localPort));
    rows_.Mark(
        portText, [&] { return NewRow(entry, portText); }, added);
  }
  // New rows join before the unmarked ones are deleted; either way, deleting a row takes it out of
  // the list.
  addTopLevelItems(added);
  rows_.RemoveUnmarked();
  setUpdatesEnabled(true);
}

}  // namespace kest
