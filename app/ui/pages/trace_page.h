// Page 9, "追捕": the host box, "位置查询" and "追捕黑客", the lines of the run and a picture
// that opens full screen. A run works on a `TraceThread` of its own; its lines reach the page
// through the page's thread, and a stopped run never touches the page again.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/tools/ip_location.h"
#include "app/tools/route_trace.h"
#include "app/ui/pages/page_frame.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kest {

struct TracePageSetup {
  // The location table, loaded once at start; null or empty: every location is empty.
  std::shared_ptr<const LocationTable> locations;
  // The name service and the echo; by default the system's.
  std::shared_ptr<HostResolver> resolver;
  ProberFactory openProber;
  // Read when a run starts; by default 2000 ms and 31 hops.
  std::function<TraceSettings()> settings;
};

// What the host box holds when the page is made.
inline constexpr char kDefaultTraceHost[] = "www.debian.org";

class TracePage : public PageFrame {
  Q_OBJECT

 public:
  explicit TracePage(TracePageSetup setup, QWidget* parent = nullptr);
  // Stops a run still going, without waiting for it.
  ~TracePage() override;

  // `StartTrace`: clears the output and starts a run of the host box's text. One run at a
  // time: false, and nothing changes, while one is going.
  bool StartTrace(TraceMode mode);
  // `StopTrace`: the run going writes nothing more and leaves the buttons as they are; returns
  // at once.
  void StopTrace();
  // The connections list's "追捕黑客": the remote address into the host box, then a trace.
  void TraceRemote(const QString& remoteColumn);
  bool Running() const { return output_ != nullptr; }

  QLineEdit* HostBox() const { return host_; }
  QPushButton* LookupButton() const { return lookup_; }
  QPushButton* TraceButton() const { return trace_; }
  QPlainTextEdit* Output() const { return lines_; }
  QLabel* Picture() const { return picture_; }

 signals:
  // A run came to its end (not a stopped one).
  void runEnded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The host box takes the keys when the page comes up, its text ready to be typed over.
  void showEvent(QShowEvent* event) override;

 private:
  void Append(std::uint64_t run, const QString& line);
  void Ended(std::uint64_t run);

  TracePageSetup setup_;
  QLineEdit* host_;
  QPushButton* lookup_;
  QPushButton* trace_;
  QPlainTextEdit* lines_;
  QLabel* picture_;
  std::shared_ptr<TraceOutput> output_;  // the run going, if any
  std::uint64_t run_ = 0;                // lines of another run are not shown
};

}  // namespace kest
