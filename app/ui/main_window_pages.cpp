// The main window's notebook and the pages in it.
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/link/rule_upload.h"
#include "app/ui/about/about_page.h"
#include "app/ui/main_window.h"
#include "app/ui/monitor/connections_view.h"
#include "app/ui/monitor/monitor_tick.h"
#include "app/ui/monitor/ports_view.h"
#include "app/ui/monitor/programs_view.h"
#include "app/ui/monitor/traffic_chart.h"
#include "app/ui/monitor/traffic_figures.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/app_rules_page.h"
#include "app/ui/pages/log_page.h"
#include "app/ui/pages/neighbourhood_page.h"
#include "app/ui/pages/news_page.h"
#include "app/ui/pages/packet_rules_page.h"
#include "app/ui/pages/page_frame.h"
#include "app/ui/pages/settings_page.h"
#include "app/ui/pages/shares_page.h"
#include "app/ui/pages/status_page.h"
#include "app/ui/pages/trace_page.h"
#include "app/ui/pages/update_page.h"
#include "app/ui/program_looks.h"
#include "app/ui/prompts/recent_events.h"
#include "app/ui/prompts/sound_player.h"

namespace kest {

// The order matters. statusPage_ must exist before BuildMonitorViews, which parents the chart and
// figures to it. settingsPage_ and aboutPage_ must exist before BuildNetworkPages. monitor_ must
// exist before BuildNeighbourhoodPages.
void MainWindow::BuildPages() {
  notebook_ = new QStackedWidget(this);
  notebook_->setObjectName("Notebook1");
  setCentralWidget(notebook_);

  statusPage_ = new StatusPage(notebook_);
  BuildMonitorViews();
  statusPage_->PlaceTraffic(figures_, chart_);
  recentEvents_ = new RecentEvents(statusPage_);
  statusPage_->PlaceRecentEvents(recentEvents_);
  sound_ = std::make_unique<EffectSoundPlayer>();
  // This wraps an unparented monitor view in a PageFrame for its page number; the programs, ports
  // and connections views are wrapped this way.
  const auto framed = [this](int page, QWidget* content) {
    auto* frame = new PageFrame(page, notebook_);
    frame->Content()->addWidget(content);
    return frame;
  };
  connect(statusPage_, &StatusPage::levelChosen, this,
          [this](int level) { levels_.SetLevel(level); });

  appRulesPage_ = new AppRulesPage(
      *setup_.appRules, [this](pylo::ByteSpan block) { return link_.UploadAppRules(block); },
      notebook_);
  packetRulesPage_ = new PacketRulesPage(
      *setup_.packetRules, [this](pylo::ByteSpan block) { return link_.UploadPacketRules(block); },
      notebook_);
  connect(statusPage_, &StatusPage::reloadRulesRequested, this, &MainWindow::ReloadRulesAgain);
  connect(statusPage_, &StatusPage::installDriverRequested, this,
          &MainWindow::InstallDriverService);
  settingsPage_ = new SettingsPage(notebook_);
  // The About panel lives inside its frame, so the notebook gets aboutFrame rather than
  // aboutPage_.
  auto* aboutFrame = new PageFrame(kAboutPage, notebook_);
  aboutPage_ = new AboutPage(aboutFrame);
  aboutPage_->setObjectName("AboutPanel");
  aboutFrame->Content()->addWidget(aboutPage_);
  BuildNetworkPages();
  BuildTracePage();
  BuildNeighbourhoodPages();

  // Pages are added in page-number order, so notebook index i is page i. A page number with no
  // built page gets an empty PageFrame, which keeps later indices aligned.
  for (int page = 0; page < kPageCount; ++page) {
    QWidget* widget = nullptr;
    switch (page) {
      case kStatusPage:
        widget = statusPage_;
        break;
      case kAppRulesPage:
        widget = appRulesPage_;
        break;
      case kPacketRulesPage:
        widget = packetRulesPage_;
        break;
      case kSettingsPage:
        widget = settingsPage_;
        break;
      case kAboutPage:
        widget = aboutFrame;
        break;
      case kLogPage:
        widget = logPage_;
        break;
      case kNewsPage:
        widget = newsPage_;
        break;
      case kUpdatePage:
        widget = updatePage_;
        break;
      case kTracePage:
        widget = tracePage_;
        break;
      case kProgramsPage:
        widget = framed(page, programsView_);
        break;
      case kPortsPage:
        widget = framed(page, portsView_);
        break;
      case kConnectionsPage:
        widget = framed(page, connectionsView_);
        break;
      case kNeighbourhoodPage:
        widget = neighbourhoodPage_;
        break;
      case kSharesPage:
        widget = sharesPage_;
        break;
      default:
        widget = new PageFrame(page, notebook_);
        break;
    }
    notebook_->addWidget(widget);
  }
  // This is connected only after every page is in. QStackedWidget emits currentChanged when its
  // first widget is added, and connecting earlier would call PageShown during the build.
  connect(notebook_, &QStackedWidget::currentChanged, this, &MainWindow::PageShown);
}

// programLooks_ is created before icons_, because the IconCache is built on it. Ports and
// connections share one SortColumn. Chart and figures are parented to statusPage_, so statusPage_
// must already exist.
void MainWindow::BuildMonitorViews() {
  programLooks_ = std::make_unique<DesktopProgramLooks>();
  icons_ = std::make_unique<IconCache>(*programLooks_);
  sortColumn_ = std::make_unique<SortColumn>();
  chart_ = new TrafficChart(statusPage_);
  figures_ = new TrafficFigures(statusPage_);
  programsView_ = new ProgramsView(*icons_);
  portsView_ = new PortsView(*icons_, *sortColumn_);
  connectionsView_ = new ConnectionsView(link_, *sortColumn_);
  // Each traced remote-address text from the connections list goes to TraceRemote.
  connectionsView_->SetTraceHook([this](const QString& remote) { TraceRemote(remote); });
  monitor_ = std::make_unique<kest::MonitorTick>(
      link_, MonitorTick::Views{chart_, figures_, programsView_, portsView_, connectionsView_});
}

// The About and Log pages are refreshed every time they are shown.
void MainWindow::PageShown(int page) {
  if (page == kAboutPage) aboutPage_->Refresh();
  if (page == kLogPage) logPage_->Refresh();
  // At once, not a second later: the ticks stop while the daemon is away.
  if (page == kSharesPage) sharesPage_->RebuildShares();
}

}  // namespace kest
