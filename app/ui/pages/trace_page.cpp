/*
 * Builds the route-trace page and runs one lookup or trace at a time on a TraceThread. StartTrace
 * tags each run with a new value of run_ and hands the thread a TraceOutput whose callbacks post
 * lines and the end back to the page's thread. Append and Ended act only while that tag still
 * matches. StopTrace stops the output and bumps run_, so anything the old run already queued is
 * ignored and the buttons stay as they are. The picture beside the output is painted in code and
 * painted again, larger, when clicked.
 */
#include "app/ui/pages/trace_page.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/tools/echo_socket.h"
#include "app/tools/system_resolver.h"
#include "app/ui/about/picture_window.h"
#include "app/ui/page_table.h"

namespace kest {
namespace {

constexpr int kPictureSize = 96;

// A globe with a route across it, hop by hop: drawn rather than shipped.
QPixmap TracePicture(int size) {
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF globe(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
  painter.setPen(QPen(QColor(20, 70, 120), size / 48.0));
  painter.setBrush(QColor(120, 180, 230));
  painter.drawEllipse(globe);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(40, 100, 150), size / 96.0));
  // Three latitude lines, at a quarter, a half and three quarters of the globe's height.
  for (const double k : {0.25, 0.5, 0.75})
    painter.drawLine(QPointF(globe.left(), globe.top() + globe.height() * k),
                     QPointF(globe.right(), globe.top() + globe.height() * k));
  // A meridian: the globe narrowed by 30% of its width on each side.
  painter.drawEllipse(globe.adjusted(globe.width() * 0.3, 0, -globe.width() * 0.3, 0));
  // Hop points are fractions of the picture, multiplied by size where they are used, so the route
  // keeps its shape at any size.
  const QPointF hops[] = {{0.2, 0.75}, {0.38, 0.52}, {0.55, 0.6}, {0.68, 0.35}, {0.82, 0.22}};
  QPainterPath route;
  route.moveTo(hops[0] * size);
  for (const QPointF& hop : hops) route.lineTo(hop * size);
  painter.setPen(QPen(QColor(200, 30, 30), size / 40.0));
  painter.drawPath(route);
  painter.setBrush(QColor(250, 220, 40));
  for (const QPointF& hop : hops) painter.drawEllipse(hop * size, size / 28.0, size / 28.0);
  return picture;
}

QPushButton* NamedButton(const char* name, const char* caption, QWidget* parent) {
  auto* button = new QPushButton(Text(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

}  // namespace

TracePage::TracePage(TracePageSetup setup, QWidget* parent)
    : PageFrame(kTracePage, parent),
      setup_(std::move(setup)),
      host_(new QLineEdit(Text(kDefaultTraceHost), this)),
      lookup_(NamedButton("LookupButton", "位置查询", this)),
      trace_(NamedButton("TraceButton", "追捕黑客", this)),
      lines_(new QPlainTextEdit(this)),
      picture_(new QLabel(this)) {
  // Defaults are filled in here, so every job handed to the thread carries a resolver and a prober
  // factory.
  if (!setup_.resolver) setup_.resolver = std::make_shared<SystemResolver>();
  if (!setup_.openProber) setup_.openProber = [] { return OpenEchoProber(); };

  auto* hostRow = new QHBoxLayout;
  auto* hostLabel = new QLabel(Text("IP地址或主机名:"), this);
  hostLabel->setObjectName(QStringLiteral("HostLabel"));
  host_->setObjectName(QStringLiteral("HostEdit"));
  hostRow->addWidget(hostLabel);
  hostRow->addWidget(host_, 1);
  hostRow->addWidget(lookup_);
  hostRow->addWidget(trace_);
  Content()->addLayout(hostRow);

  auto* outputRow = new QHBoxLayout;
  lines_->setObjectName(QStringLiteral("TraceMemo"));
  lines_->setReadOnly(true);
  lines_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The hop lines are laid out in columns.
  lines_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  outputRow->addWidget(lines_, 1);
  picture_->setObjectName(QStringLiteral("TraceImage"));
  picture_->setPixmap(TracePicture(kPictureSize));
  picture_->setCursor(Qt::PointingHandCursor);
  picture_->setAlignment(Qt::AlignTop);
  // The filter turns a click on the picture into the full-screen view; see eventFilter.
  picture_->installEventFilter(this);
  outputRow->addWidget(picture_);
  Content()->addLayout(outputRow, 1);

  connect(lookup_, &QPushButton::clicked, this, [this] { StartTrace(TraceMode::kLookup); });
  connect(trace_, &QPushButton::clicked, this, [this] { StartTrace(TraceMode::kTrace); });
  // Enter in the host box presses "追捕黑客" (nothing while a run goes).
  connect(host_, &QLineEdit::returnPressed, trace_, &QPushButton::click);
}

TracePage::~TracePage() { StopTrace(); }

bool TracePage::StartTrace(TraceMode mode) {
  // output_ is set only while a run is going; StopTrace and Ended clear it.
  if (output_) return false;
  lines_->clear();
  lookup_->setEnabled(false);
  trace_->setEnabled(false);
  // Every start takes a new tag, and the callbacks carry it, so output from an earlier run can be
  // told apart.
  const std::uint64_t run = ++run_;
  // Called on the run's thread while the output is not stopped, so the page is still there;
  // the queued call is dropped by Qt if the page goes before it runs.
  output_ = std::make_shared<TraceOutput>(
      [this, run](const std::string& line) {
        QMetaObject::invokeMethod(
            this, [this, run, text = QString::fromStdString(line)] { Append(run, text); },
            Qt::QueuedConnection);
      },
      [this, run] {
        QMetaObject::invokeMethod(
            this, [this, run] { Ended(run); }, Qt::QueuedConnection);
      });
  TraceJob job;
  job.mode = mode;
  job.hostText = host_->text().toStdString();
  // Settings are read fresh for each run; without a provider the TraceSettings defaults apply.
  job.settings = setup_.settings ? setup_.settings() : TraceSettings{};
  job.resolver = setup_.resolver;
  job.openProber = setup_.openProber;
  job.locations = setup_.locations;
  job.output = output_;
  TraceThread::Start(std::move(job));
  return true;
}

void TracePage::StopTrace() {
  if (!output_) return;
  // Stop comes before the reset: the job holds its own share of the output, so dropping the page's
  // pointer alone would not silence the run.
  output_->Stop();
  output_.reset();
  // The bump also makes Ended ignore the stopped run, so the buttons are not re-enabled by it.
  ++run_;  // lines already on their way are dropped
}

void TracePage::TraceRemote(const QString& remoteColumn) {
  host_->setText(QString::fromStdString(HostFromRemoteColumn(remoteColumn.toStdString())));
  // As a press of "追捕黑客": nothing while a run is going.
  if (trace_->isEnabled()) StartTrace(TraceMode::kTrace);
}

void TracePage::Append(std::uint64_t run, const QString& line) {
  if (run == run_) lines_->appendPlainText(line);
}

void TracePage::Ended(std::uint64_t run) {
  // An end from a stopped or earlier run is ignored, so only the current run re-enables the
  // buttons and emits runEnded.
  if (run != run_) return;
  output_.reset();
  lookup_->setEnabled(true);
  trace_->setEnabled(true);
  emit runEnded();
}

void TracePage::showEvent(QShowEvent* event) {
  PageFrame::showEvent(event);
  host_->setFocus();
  host_->selectAll();
}

bool TracePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == picture_ && event->type() == QEvent::MouseButtonRelease) {
    // Painted anew at four times the size, 384 px, instead of scaling the 96 px pixmap; returning
    // true keeps the release from reaching the label.
    FullScreenPicture::ShowModal(TracePicture(kPictureSize * 4), window());
    return true;
  }
  return PageFrame::eventFilter(watched, event);
}

}  // namespace kest
