// The main window's network neighbourhood (page 8) and shares (page 11).
#include <QStackedWidget>

#include "app/network/network_settings.h"
#include "app/network/samba_shares.h"
#include "app/network/smb_browser.h"
#include "app/ui/main_window.h"
#include "app/ui/monitor/monitor_tick.h"
#include "app/ui/pages/neighbourhood_page.h"
#include "app/ui/pages/shares_page.h"

namespace kest {

// The same Samba config feeds both the share source and the usershare commands. SharesPage keeps
// references to both, and the window owns them.
void MainWindow::BuildNeighbourhoodPages() {
  const NetworkSettings network = ReadNetworkSettings(settings_);
  // Asked on the walk's thread; set once, before the first walk starts.
  neighbourhoodPage_ = new NeighbourhoodPage(
      [this]() -> std::unique_ptr<NetworkBrowser> {
        // This gives null until StartNetEnum has stored a browser factory.
        return networkBrowsers_ ? networkBrowsers_() : nullptr;
      },
      notebook_);

  SambaSetup samba;
  samba.config = network.sambaConfig;
  shareSource_ = std::make_unique<SambaShares>(samba);
  usershares_ = std::make_unique<SambaUsershares>(samba);
  sharesPage_ = new SharesPage(*shareSource_, *usershares_, notebook_);
  // This needs monitor_, which BuildMonitorViews creates earlier in BuildPages.
  monitor_->SetSharesRefresh([this] { sharesPage_->RebuildShares(); });
}

void MainWindow::StartNetEnum(std::function<std::unique_ptr<NetworkBrowser>()> browsers) {
  // The factory is replaced only while no walk is running, because the walk's thread calls it
  // through the lambda above.
  if (!neighbourhoodPage_->Walking()) networkBrowsers_ = std::move(browsers);
  neighbourhoodPage_->StartNetEnum();
}

}  // namespace kest
