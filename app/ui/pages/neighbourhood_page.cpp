/*
 * Shows the network tree that NetEnumThread's walk fills. Each node found is added by AddNode on
 * the page's thread, which keeps the item under a new id that the walk passes back as the parent
 * of that node's children. Refresh stops a running walk, waits for its end, empties the tree and
 * the id map, and starts a fresh walk. A double click builds an address from the image index,
 * computer bytes and name bytes stored on the node.
 */
#include "app/ui/pages/neighbourhood_page.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include "app/network/net_tree.h"
#include "app/ui/page_table.h"

namespace kest {
namespace {

// Roles of what a node stands for, beside its text.
constexpr int kComputerRole = Qt::UserRole + 21;
constexpr int kNameRole = Qt::UserRole + 22;
// How long the refresh button stays disabled after a refresh has started a new walk.
constexpr int kRefreshHoldMilliseconds = 1000;

}  // namespace

QIcon NetworkImage(int index) {
  const QStyle* style = QApplication::style();
  switch (index) {
    // The root and the provider share one icon; indexes with no case of their own get an empty
    // icon.
    case kNetRootDepth:
    case kNetProviderDepth:
      return style->standardIcon(QStyle::SP_DriveNetIcon);
    case kNetGroupDepth:
      return style->standardIcon(QStyle::SP_DirOpenIcon);
    case kNetComputerDepth:
      return style->standardIcon(QStyle::SP_ComputerIcon);
    case kNetShareDepth:
      return style->standardIcon(QStyle::SP_DirLinkIcon);
    default:
      return {};
  }
}

NeighbourhoodPage::NeighbourhoodPage(NetEnumThread::BrowserFactory browsers, QWidget* parent,
                                     UrlOpener opener)
    : PageFrame(kNeighbourhoodPage, parent),
      tree_(new QTreeWidget(this)),
      refresh_(new QPushButton(Text("刷新"), this)),
      walk_(new NetEnumThread(
          std::move(browsers), [this](int p, const NetNode& node) { return AddNode(p, node); },
          this)),
      opener_(opener ? std::move(opener)
                     : UrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); })) {
  tree_->setObjectName(QStringLiteral("TV"));
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  Content()->addWidget(tree_, 1);
  refresh_->setObjectName(QStringLiteral("Button4"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(refresh_);
  Content()->addLayout(buttons);
  connect(refresh_, &QPushButton::clicked, this, &NeighbourhoodPage::Refresh);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
  connect(walk_, &NetEnumThread::ended, this, &NeighbourhoodPage::walkEnded);
}

bool NeighbourhoodPage::StartNetEnum() { return walk_->Start(); }

void NeighbourhoodPage::StopNetEnum() { walk_->Stop(); }

bool NeighbourhoodPage::Walking() const { return walk_->Running(); }

void NeighbourhoodPage::Refresh() {
  refresh_->setEnabled(false);
  // The old walk's tree goes anyway: it is cut short rather than waited out, computer by
  // computer. Its end comes within one network request's time-out.
  walk_->Stop();
  // Running stays true until Finished has joined the thread, so the local loop quits on ended, or
  // on the walk's destruction if that comes first.
  if (walk_->Running()) {
    // The window's events keep running inside the nested loop, so the page may be destroyed
    // meanwhile; then nothing more of it is touched.
    const QPointer<NeighbourhoodPage> alive(this);
    QEventLoop waiting;
    connect(walk_, &NetEnumThread::ended, &waiting, &QEventLoop::quit);
    connect(walk_, &QObject::destroyed, &waiting, &QEventLoop::quit);
    waiting.exec();
    if (!alive) return;
  }
  tree_->clear();
  // nextId_ is not reset, so ids of the old walk never match items of the new tree.
  nodes_.clear();
  // After the wait no walk is running, so this start is not refused.
  StartNetEnum();
  // With the page as context, the timer does nothing if the page is gone within the second.
  QTimer::singleShot(kRefreshHoldMilliseconds, this, [this] { refresh_->setEnabled(true); });
}

void NeighbourhoodPage::OpenSelected() {
  const QTreeWidgetItem* node = tree_->currentItem();
  if (node == nullptr) return;
  const std::string address =
      NetOpenAddress(node->data(0, kImageIndexRole).toInt(),
                     node->data(0, kComputerRole).toByteArray().toStdString(),
                     node->data(0, kNameRole).toByteArray().toStdString());
  // An empty address opens nothing.
  if (address.empty()) return;
  // The address is taken as already-encoded bytes, so nothing in it is escaped again.
  opener_(QUrl::fromEncoded(QByteArray::fromStdString(address)));
}

int NeighbourhoodPage::AddNode(int parent, const NetNode& node) {
  QTreeWidgetItem* item = nullptr;
  // Parent 0 means a top-level node; an unknown parent gives 0, which the walk takes as the order
  // to end.
  if (parent == 0) {
    item = new QTreeWidgetItem(tree_);
  } else {
    const auto found = nodes_.find(parent);
    if (found == nodes_.end()) return 0;
    item = new QTreeWidgetItem(found->second);
  }
  item->setText(0, QString::fromStdString(node.text));
  const int image = NetImageIndex(node.depth);
  item->setIcon(0, NetworkImage(image));
  // The image index is stored so that OpenSelected can tell what kind of node it opens.
  item->setData(0, kImageIndexRole, image);
  // The names as the network gave them, bytes and all, for opening.
  item->setData(0, kComputerRole, QByteArray::fromStdString(node.computer));
  item->setData(0, kNameRole, QByteArray::fromStdString(node.name));
  tree_->scrollToItem(item);
  // Ids start at 1 and only grow, so a node's id is never 0, the walk's end signal.
  const int id = nextId_++;
  nodes_[id] = item;
  return id;
}

}  // namespace kest
