/*
 * Builds the status page's figure panel and the functions that turn daemon traffic records into
 * its texts. ComputeDeltas gives per-tick differences, TrafficCells and CountCells format them,
 * and the Show methods copy the texts into the fixed three-by-four table and the labels made in
 * the constructor. The table's height is refitted to its rows whenever the style, the font or the
 * header's geometry changes, and ShowStale greys the figures that have stopped updating.
 */
#include "app/ui/monitor/traffic_figures.h"

#include <QEvent>
#include <algorithm>

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include "app/lang/language.h"
#include "app/link/run_log.h"
#include "app/ui/monitor/entry_texts.h"

namespace kest {
namespace {

// Gives each label a fixed object name apart from its text, which may be translated.
QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

std::int32_t LowSigned32Difference(std::uint64_t later, std::uint64_t earlier) {
  // The 64-bit subtraction wraps, and only its low 32 bits are read as signed: 5000 - 3000 gives
  // 2000, 1000 - 3000 gives -2000, and a jump of 3,000,000,000 gives -1,294,967,296.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(later - earlier));
}

TrafficDeltas ComputeDeltas(const TrafficRecord& previous, const TrafficRecord& current,
                            std::uint32_t tickCount) {
  // On the first tick both deltas are 0 whatever the records hold.
  if (tickCount == 0) return {};
  return {LowSigned32Difference(current.bytesSent, previous.bytesSent),
          LowSigned32Difference(current.bytesReceived, previous.bytesReceived)};
}

FigureCells TrafficCells(const TrafficRecord& record, TrafficDeltas deltas) {
  FigureCells cells;
  // Byte cells show the record's running totals; the speed cells show this tick's deltas.
  cells[kTcpRow][kSentColumn] = GroupedCount(record.tcpBytesSent);
  cells[kTcpRow][kReceivedColumn] = GroupedCount(record.tcpBytesReceived);
  cells[kUdpRow][kSentColumn] = GroupedCount(record.udpBytesSent);
  cells[kUdpRow][kReceivedColumn] = GroupedCount(record.udpBytesReceived);
  cells[kTotalRow][kSentColumn] = GroupedCount(record.bytesSent);
  cells[kTotalRow][kReceivedColumn] = GroupedCount(record.bytesReceived);
  cells[kTcpRow][kSpeedColumn] = GroupedNumber(deltas.received);
  cells[kUdpRow][kSpeedColumn] = GroupedNumber(deltas.sent);
  // Summed wide, so two large speeds do not wrap into a negative total.
  cells[kTotalRow][kSpeedColumn] =
      GroupedNumber(std::int64_t{deltas.sent} + std::int64_t{deltas.received});
  return cells;
}

std::array<QString, kFigureRows> CountCells(const pylo::EntryCounts& counts) {
  // Summed in 64 bits, as for the speeds, so a large TCP and UDP count cannot wrap.
  return {GroupedNumber(counts.tcp), GroupedNumber(counts.udp),
          GroupedNumber(std::int64_t{counts.tcp} + std::int64_t{counts.udp})};
}

TrafficFigures::TrafficFigures(QWidget* parent)
    : QWidget(parent),
      table_(new QTableWidget(kFigureRows, kFigureColumns, this)),
      dateTime_(NamedLabel("DateTimeLabel", QString(), this)),
      passed_(NamedLabel("PassedValue", QStringLiteral("0"), this)),
      blocked_(NamedLabel("BlockedValue", QStringLiteral("0"), this)),
      processes_(NamedLabel("ProcessValue", QStringLiteral("0"), this)) {
  setObjectName(QStringLiteral("TrafficFigures"));
  table_->setObjectName(QStringLiteral("TrafficTable"));
  // Captions pass through TranslateText, so they show in the language now loaded.
  table_->setHorizontalHeaderLabels(
      {TranslateText(QStringLiteral("连接数")), TranslateText(QStringLiteral("速度(字节/秒)")),
       TranslateText(QStringLiteral("发送字节")), TranslateText(QStringLiteral("收到字节"))});
  table_->setVerticalHeaderLabels(
      {QStringLiteral("TCP"), QStringLiteral("UDP"), TranslateText(QStringLiteral("合计"))});
  // The table only displays: no editing, no selection, stretched columns, fixed rows and no scroll
  // bars.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Row heights do not depend on the items, so fitting before they exist is enough.
  FitTableHeight();
  // A style sheet reaches the headers after the table: fit again once they have it.
  connect(table_->horizontalHeader(), &QHeaderView::geometriesChanged, this,
          &TrafficFigures::FitTableHeight);
  // Every cell gets an item here; SetCell uses the item without a check and depends on this.
  for (int row = 0; row < kFigureRows; ++row)
    for (int column = 0; column < kFigureColumns; ++column) {
      auto* item = new QTableWidgetItem(QStringLiteral("0"));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table_->setItem(row, column, item);
    }

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  dateTime_->setAlignment(Qt::AlignRight);
  layout->addWidget(dateTime_, 0, 0, 1, 4);
  layout->addWidget(table_, 1, 0, 1, 4);
  layout->addWidget(NamedLabel("PassedCaption", TranslateText(QStringLiteral("许可数据包:")), this),
                    2, 0);
  layout->addWidget(passed_, 2, 1);
  layout->addWidget(
      NamedLabel("BlockedCaption", TranslateText(QStringLiteral("拦截数据包:")), this), 2, 2);
  layout->addWidget(blocked_, 2, 3);
  layout->addWidget(NamedLabel("ProcessCaption", TranslateText(QStringLiteral("当前进程:")), this),
                    3, 0);
  layout->addWidget(processes_, 3, 1);
  layout->addWidget(NamedLabel("VersionCaption", TranslateText(QStringLiteral("程序版本:")), this),
                    3, 2);
  layout->addWidget(NamedLabel("VersionValue", QString::fromLatin1(kProgramVersionText), this), 3,
                    3);
}

void TrafficFigures::FitTableHeight() {
  // Three rows always fit: the table is as tall as its rows, with nothing to scroll.
  const int rowHeight =
      std::max(table_->fontMetrics().height() + 4, table_->verticalHeader()->sectionSizeHint(0));
  table_->verticalHeader()->setDefaultSectionSize(rowHeight);
  // Header plus three rows plus the frame on both sides: a 24-pixel header, 21-pixel rows and a
  // 1-pixel frame make 24 + 63 + 2 = 89 pixels.
  table_->setFixedHeight(table_->horizontalHeader()->sizeHint().height() + kFigureRows * rowHeight +
                         2 * table_->frameWidth());
}

void TrafficFigures::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The base class handles the event first; only style and font changes refit.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) FitTableHeight();
}

void TrafficFigures::ShowStale(bool stale) {
  // Captions and the clock stay enabled; only the four changing figures are greyed.
  for (QWidget* figure : {static_cast<QWidget*>(table_), static_cast<QWidget*>(passed_),
                          static_cast<QWidget*>(blocked_), static_cast<QWidget*>(processes_)})
    figure->setEnabled(!stale);
  // The tooltip is cleared again when the figures are live.
  table_->setToolTip(stale ? TranslateText(QStringLiteral("未连接网络程序：数字不再更新"))
                           : QString());
}

void TrafficFigures::SetCell(int row, int column, const QString& text) {
  // The row and column must name an existing cell.
  table_->item(row, column)->setText(text);
}

QString TrafficFigures::CellText(int row, int column) const {
  const QTableWidgetItem* item = table_->item(row, column);
  // A cell with no item, such as one out of range, reads as an empty string.
  return item ? item->text() : QString();
}

void TrafficFigures::ShowTraffic(const TrafficRecord& record, TrafficDeltas deltas) {
  const FigureCells cells = TrafficCells(record, deltas);
  // Only the speed column onwards is written, so the count column keeps what ShowCounts last set.
  for (int row = 0; row < kFigureRows; ++row)
    for (int column = kSpeedColumn; column < kFigureColumns; ++column)
      SetCell(row, column, cells[row][column]);
  passed_->setText(GroupedNumber(record.totalPassed));
  blocked_->setText(GroupedNumber(record.totalBlocked));
}

void TrafficFigures::ShowCounts(const pylo::EntryCounts& counts) {
  const auto cells = CountCells(counts);
  for (int row = 0; row < kFigureRows; ++row) SetCell(row, kCountColumn, cells[row]);
}

void TrafficFigures::ShowProcessCount(int processes) {
  processes_->setText(GroupedNumber(processes));
}

void TrafficFigures::ShowDateTime(const QDateTime& now) {
  dateTime_->setText(QString::fromStdString(DateTimeText(now)));
}

}  // namespace kest
