// The main window's notebook and the pages in it.
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/link/rule_upload.h"
#include "app/ui/about/about_page.h"
#include "app/ui/main_window.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/page_frame.h"
#include "app/ui/pages/rule_list_page.h"
#include "app/ui/pages/settings_page.h"
#include "app/ui/pages/status_page.h"

namespace kest {

void MainWindow::BuildPages() {
  notebook_ = new QStackedWidget(this);
  notebook_->setObjectName("Notebook1");
  setCentralWidget(notebook_);

  statusPage_ = new StatusPage(notebook_);
  connect(statusPage_, &StatusPage::levelChosen, this,
          [this](int level) { levels_.SetLevel(level); });

  AppRuleList& appRules = *setup_.appRules;
  PacketRuleList& packetRules = *setup_.packetRules;
  appRulesPage_ = new RuleListPage(
      kAppRulesPage,
      [this, &appRules] {
        UploadAppRules(appRules, [this](pylo::ByteSpan block) { return link_.UploadAppRules(block); });
      },
      notebook_);
  appRulesPage_->ShowAppRules(&appRules);
  packetRulesPage_ = new RuleListPage(
      kPacketRulesPage,
      [this, &packetRules] {
        UploadPacketRules(packetRules,
                          [this](pylo::ByteSpan block) { return link_.UploadPacketRules(block); });
      },
      notebook_);
  packetRulesPage_->ShowPacketRules(&packetRules);
  settingsPage_ = new SettingsPage(notebook_);
  auto* aboutFrame = new PageFrame(kAboutPage, notebook_);
  aboutPage_ = new AboutPage(aboutFrame);
  aboutPage_->setObjectName("AboutPanel");
  aboutFrame->Content()->addWidget(aboutPage_);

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
      default:
        widget = new PageFrame(page, notebook_);
        break;
    }
    notebook_->addWidget(widget);
  }
  connect(notebook_, &QStackedWidget::currentChanged, this, &MainWindow::PageShown);
}

void MainWindow::PageShown(int page) {
  if (page == kAboutPage) aboutPage_->Refresh();
}

}  // namespace kest
