// The status page's figures: traffic by protocol, speeds, endpoint counts, packets passed and
// blocked, the process count, the date and time and the program's version.
#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

#include "driver/logic/byte_io.h"
#include "driver/logic/endpoint_table.h"
#include "driver/logic/traffic_record.h"

class QLabel;
class QTableWidget;

namespace kest {

// The daemon's 64-byte traffic record and its reader.
using pylo::DecodeTrafficRecord;
using pylo::TrafficRecord;

// Bytes per second since the last tick, as signed 32-bit numbers.
struct TrafficDeltas {
  std::int32_t sent = 0;
  std::int32_t received = 0;
};

// The low 32 bits of later - earlier, read as a signed number: a jump past 2^31 is negative.
std::int32_t LowSigned32Difference(std::uint64_t later, std::uint64_t earlier);
// Both 0 on the first tick (tickCount 0), when there is nothing to compare with.
TrafficDeltas ComputeDeltas(const TrafficRecord& previous, const TrafficRecord& current,
                            std::uint32_t tickCount);

enum FigureRow { kTcpRow, kUdpRow, kTotalRow, kFigureRows };
enum FigureColumn { kCountColumn, kSpeedColumn, kSentColumn, kReceivedColumn, kFigureColumns };

using FigureCells = std::array<std::array<QString, kFigureColumns>, kFigureRows>;

// The table's byte and speed cells. The speed column is not by protocol: its first row is the
// received speed, its second the sent speed. The count column is left empty here.
FigureCells TrafficCells(const TrafficRecord& record, TrafficDeltas deltas);
// The count column: TCP, UDP and their sum.
std::array<QString, kFigureRows> CountCells(const pylo::EntryCounts& counts);

inline constexpr char kProgramVersionText[] = "0.9.1706.b";

class TrafficFigures : public QWidget {
  Q_OBJECT

 public:
  explicit TrafficFigures(QWidget* parent = nullptr);

  void ShowTraffic(const TrafficRecord& record, TrafficDeltas deltas);
  void ShowCounts(const pylo::EntryCounts& counts);
  void ShowProcessCount(int processes);
  void ShowDateTime(const QDateTime& now);
  // Figures the daemon no longer updates are greyed and say so; the clock keeps going.
  void ShowStale(bool stale);

  QString CellText(int row, int column) const;

 private:
  void SetCell(int row, int column, const QString& text);
  // The table as tall as its header and three rows in the style now in force, so that a skin
  // with larger cells never clips the last row.
  void FitTableHeight();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QTableWidget* table_;
  QLabel* dateTime_;
  QLabel* passed_;
  QLabel* blocked_;
  QLabel* processes_;
};

}  // namespace kest
