// The main window's route tracing page and the connections list's way to it.
#include <QStackedWidget>

#include "app/tools/ip_location.h"
#include "app/tools/trace_settings.h"
#include "app/ui/main_window.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/trace_page.h"

namespace kest {

void MainWindow::BuildTracePage() {
  TracePageSetup trace;
  trace.locations = ProgramLocations();
  // Read at each run, so a changed setting counts without a restart.
  trace.settings = [this] { return ReadTraceSettings(settings_); };
  tracePage_ = new TracePage(std::move(trace), notebook_);
}

void MainWindow::TraceRemote(const QString& remoteColumn) {
  SelectPage(kTracePage);
  tracePage_->TraceRemote(remoteColumn);
}

}  // namespace kest
