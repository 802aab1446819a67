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

void MainWindow::BuildNeighbourhoodPages() {
  const NetworkSettings network = ReadNetworkSettings(settings_);
  SmbBrowserSetup browsing;
  browsing.clientConfig = network.clientConfig;
  neighbourhoodPage_ = new NeighbourhoodPage(
      [browsing]() -> std::unique_ptr<NetworkBrowser> {
        return std::make_unique<SmbBrowser>(browsing);
      },
      notebook_);

  SambaSetup samba;
  samba.config = network.sambaConfig;
  shareSource_ = std::make_unique<SambaShares>(samba);
  usershares_ = std::make_unique<SambaUsershares>(samba);
  sharesPage_ = new SharesPage(*shareSource_, *usershares_, notebook_);
  monitor_->SetSharesRefresh([this] { sharesPage_->RebuildShares(); });
}

}  // namespace kest
