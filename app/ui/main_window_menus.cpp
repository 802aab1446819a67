// The main window's menus, toolbar and tray menu, and the page routing they carry.
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "app/lang/language.h"
#include "app/ui/main_window.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/page_frame.h"
#include "app/ui/tray_images.h"

namespace kest {
namespace {

// One row of the security level menus: `name` is the suffix of each item's object name, and
// `caption` goes through Text. A row's index in kLevelItems is the level its item sets.
struct LevelItem {
  const char* name;
  std::string_view caption;
};

// Tagged 0 to 4, as the levels.
constexpr std::array<LevelItem, 5> kLevelItems = {{
    {"BlockAll", "禁止网络访问"},
    {"High", "高 安全级别"},
    {"Medium", "中 安全级别"},
    {"Low", "低 安全级别"},
    {"AllowAll", "允许所有"},
}};

// kPages.at throws std::out_of_range for a page outside the table, so callers pass the page
// constants.
QString PageTitle(int page) { return Text(kPages.at(static_cast<std::size_t>(page)).title); }

}  // namespace

// Each call makes one menu item that shows `page` through SelectPage. The action's data holds the
// same page number, so the item can be matched to its page.
QAction* MainWindow::PageAction(QMenu* menu, const char* name, std::string_view caption, int page) {
  QAction* action = menu->addAction(Text(caption));
  action->setObjectName(name);
  action->setData(page);
  connect(action, &QAction::triggered, this, [this, page] { SelectPage(page); });
  return action;
}

// Builds one of three identical level menus. `group` picks the object-name prefix and the slot in
// levelGroups_: 0 is the menu bar, 1 the toolbar button, 2 the tray. It must be 0 to 2, because
// kPrefixes[group] is not checked. For example, group 1 and level 3 give an item named
// "ToolLevelLow". At build time only the kDefaultSecurityLevel item is checked, and the exclusive
// group keeps one item checked per menu. Each menu has its own group, so a check in one menu does
// not move the checks in the other two.
QMenu* MainWindow::BuildLevelMenu(const QString& title, int group) {
  static const std::array<const char*, 3> kPrefixes = {"MainLevel", "ToolLevel", "TrayLevel"};
  auto* menu = new QMenu(title, this);
  menu->setObjectName(QString(kPrefixes[group]) + "Menu");
  auto* items = new QActionGroup(menu);
  items->setExclusive(true);
  for (int level = 0; level < static_cast<int>(kLevelItems.size()); ++level) {
    QAction* item = menu->addAction(Text(kLevelItems[level].caption));
    item->setObjectName(QString(kPrefixes[group]) + kLevelItems[level].name);
    item->setCheckable(true);
    item->setData(level);
    item->setChecked(level == kDefaultSecurityLevel);
    items->addAction(item);
    // The menu item runs the level change even when the slider is there already.
    connect(item, &QAction::triggered, this, [this, level] { levels_.SetLevel(level); });
  }
  levelGroups_[static_cast<std::size_t>(group)] = items;
  return menu;
}

// Builds the three menus in order. viewMenu_ and skinMenu_ are kept for later additions, and
// AddLanguageMenu dereferences viewMenu_, so this must run before it.
void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu");

  QMenu* firewall = bar->addMenu(Text("防火墙(&F)"));
  firewall->setObjectName("FirewallMenu");
  firewall->addMenu(BuildLevelMenu(Text("安全级别"), 0))->setObjectName("LevelItem");
  PageAction(firewall, "AppRulesItem", "应用程序规则", kAppRulesPage);
  PageAction(firewall, "PacketRulesItem", "包过滤规则", kPacketRulesPage);
  PageAction(firewall, "SettingsItem", "设置", kSettingsPage);
  firewall->addSeparator();
  // This "退出" only hides the window through HideToTray. The tray menu's "退出(&X)" is the item that
  // calls ExitProgram.
  QAction* hide = firewall->addAction(Text("退出"));
  hide->setObjectName("HideItem");
  connect(hide, &QAction::triggered, this, &MainWindow::HideToTray);

  viewMenu_ = bar->addMenu(Text("查看(&V)"));
  viewMenu_->setObjectName("ViewMenu");
  PageAction(viewMenu_, "ProgramsItem", "应用程序", kProgramsPage);
  PageAction(viewMenu_, "PortsItem", "端口信息", kPortsPage);
  PageAction(viewMenu_, "ConnectionsItem", "当前连接", kConnectionsPage);
  viewMenu_->addSeparator();
  PageAction(viewMenu_, "LogItem", "日志报告", kLogPage);
  PageAction(viewMenu_, "NeighbourhoodItem", "网络信息", kNeighbourhoodPage);
  PageAction(viewMenu_, "SharesItem", "网络共享", kSharesPage);
  viewMenu_->addSeparator();
  skinMenu_ = viewMenu_->addMenu(Text("换肤"));
  skinMenu_->setObjectName("SkinMenu");
  // The "None" caption is fixed and not translated, and ChooseSkin receives that same caption.
  QAction* noSkin = skinMenu_->addAction("None");
  noSkin->setObjectName("NoSkinItem");
  connect(noSkin, &QAction::triggered, this, [this] { ChooseSkin(QStringLiteral("None")); });

  QMenu* help = bar->addMenu(Text("帮助(&H)"));
  help->setObjectName("HelpMenu");
  QAction* topics = help->addAction(Text("帮助主题"));
  topics->setObjectName("HelpTopicsItem");
  connect(topics, &QAction::triggered, this, &MainWindow::ShowHelp);
  // The item is checkable, but nothing here connects it to any slot.
  QAction* assistant = help->addAction(Text("安全管理员"));
  assistant->setObjectName("AssistantItem");
  assistant->setCheckable(true);
  help->addSeparator();
  QAction* feedback = help->addAction(Text("问题反馈"));
  feedback->setObjectName("FeedbackItem");
  connect(feedback, &QAction::triggered, this, &MainWindow::SendFeedback);
  // The update and news items carry their page numbers in data but run commands instead of
  // PageAction. StartUpdate selects the update page itself, while RefreshNews only refreshes the
  // news page.
  QAction* update = help->addAction(Text("检查最新版本"));
  update->setObjectName("UpdateItem");
  update->setData(kUpdatePage);
  connect(update, &QAction::triggered, this, &MainWindow::StartUpdate);
  QAction* news = help->addAction(Text("信息中心"));
  news->setObjectName("NewsItem");
  news->setData(kNewsPage);
  connect(news, &QAction::triggered, this, &MainWindow::RefreshNews);
  QAction* site = help->addAction(Text("访问澄岚安全网站"));
  site->setObjectName("WebSiteItem");
  connect(site, &QAction::triggered, this, &MainWindow::OpenWebSite);
  help->addSeparator();
  PageAction(help, "AboutItem", "关于(&A)", kAboutPage);
}

// The toolbar holds the level button, then ten page buttons, then the hide button. It cannot be
// moved and shows icons only.
void MainWindow::BuildToolBar() {
  QToolBar* tools = addToolBar(QStringLiteral("ToolBar"));
  tools->setObjectName("ToolBar1");
  tools->setMovable(false);
  tools->setIconSize(QSize(24, 24));
  tools->setToolButtonStyle(Qt::ToolButtonIconOnly);

  // The first button shows page 0; its arrow opens the level menu.
  auto* levelButton = new QToolButton(tools);
  levelButton->setObjectName("ToolButton0");
  levelButton->setIcon(ToolbarIcon(kStatusPage));
  levelButton->setToolTip(PageTitle(kStatusPage));
  // The toolbar's level menu is group 1 and takes page 0's title.
  levelButton->setMenu(BuildLevelMenu(PageTitle(kStatusPage), 1));
  // With MenuButtonPopup, a click on the button emits clicked and shows page 0, and only the arrow
  // opens the level menu.
  levelButton->setPopupMode(QToolButton::MenuButtonPopup);
  connect(levelButton, &QToolButton::clicked, this, [this] { SelectPage(kStatusPage); });
  tools->addWidget(levelButton);
  tools->addSeparator();

  // Separators stand after the 1st, 3rd, 7th and 11th buttons.
  const std::array<int, 10> pages = {
      kAppRulesPage,    kPacketRulesPage, kLogPage,   kProgramsPage,      kPortsPage,
      kConnectionsPage, kSettingsPage,    kTracePage, kNeighbourhoodPage, kSharesPage};
  // kHints[i] is the tooltip text for pages[i], so both arrays must keep the same order and
  // length.
  static const std::array<std::string_view, 10> kHints = {
      "应用程序规则", "包过滤规则", "查看日志", "应用程序控制", "查看端口",
      "查看连接",     "设置",       "追捕",     "网络信息",     "共享管理"};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    QAction* action = tools->addAction(ToolbarIcon(pages[i]), Text(kHints[i]));
    // The names run ToolButton1 to ToolButton10 from i + 1, which leaves ToolButton0 for the level
    // button and ToolButton11 for the hide button.
    action->setObjectName(QStringLiteral("ToolButton%1").arg(i + 1));
    const int page = pages[i];
    connect(action, &QAction::triggered, this, [this, page] { SelectPage(page); });
    // The level button counts as the 1st button, so i == 1, 5 and 9 are the 3rd, 7th and 11th
    // buttons.
    if (i == 1 || i == 5 || i == 9) tools->addSeparator();
  }
  // This button uses the same HideToTray as the firewall menu's "退出", so it hides the window and
  // does not end the program.
  QAction* hide = tools->addAction(ToolbarIcon(kExitButtonPicture), Text("退出"));
  hide->setObjectName("ToolButton11");
  connect(hide, &QAction::triggered, this, &MainWindow::HideToTray);
}

// The tray menu's level submenu is group 2. "退出(&X)" goes to ExitProgram, unlike the two "退出"
// items that hide the window.
QMenu* MainWindow::BuildTrayMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName("TrayMenu");
  QAction* open = menu->addAction(Text("打开窗口(&O)"));
  open->setObjectName("TrayOpenItem");
  connect(open, &QAction::triggered, this, &MainWindow::ShowFromTray);
  menu->addMenu(BuildLevelMenu(Text("安全级别(&L)"), 2))->setObjectName("TrayLevelItem");
  QAction* help = menu->addAction(Text("帮助(&H)"));
  help->setObjectName("TrayHelpItem");
  connect(help, &QAction::triggered, this, &MainWindow::ShowHelp);
  menu->addSeparator();
  QAction* exit = menu->addAction(Text("退出(&X)"));
  exit->setObjectName("TrayExitItem");
  connect(exit, &QAction::triggered, this, &MainWindow::ExitProgram);
  return menu;
}

// When LanguageNames is empty, no language menu is added at all. Item n stores n in its data and
// passes n to ChooseLanguage, so n is an index into LanguageNames. This needs viewMenu_, so it
// must run after BuildMenus.
void MainWindow::AddLanguageMenu() {
  const QStringList& names = LanguageNames();
  if (names.isEmpty()) return;
  QMenu* languages = viewMenu_->addMenu(Text("语言(Language)"));
  languages->setObjectName("LanguageMenu");
  for (int n = 0; n < names.size(); ++n) {
    QAction* item = languages->addAction(names[n]);
    item->setObjectName(QStringLiteral("LanguageItem%1").arg(n));
    item->setData(n);
    connect(item, &QAction::triggered, this, [this, n] { ChooseLanguage(n); });
  }
}

}  // namespace kest
