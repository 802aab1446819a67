/*
 * Lists news items as a tree. RefreshNews fetches the list page from the server, writes it to
 * "info.htm" in the program folder, and rebuilds the tree from the parsed lines. Each node keeps
 * its index into links_. Choosing a node resolves that link against the server and hands the
 * address to the opener.
 */
#include "app/ui/pages/news_page.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/link/file_io.h"
#include "app/tools/news_list.h"
#include "app/ui/page_table.h"

namespace kest {
namespace {

// The node's index into links_, which Open checks against the list's size.
constexpr int kIndexRole = Qt::UserRole;

bool OpenWithDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace

NewsPage::NewsPage(std::string programFolder, QUrl server, Fetcher fetch, QWidget* parent,
                   UrlOpener opener)
    : PageFrame(kNewsPage, parent),
      programFolder_(std::move(programFolder)),
      server_(std::move(server)),
      fetch_(std::move(fetch)),
      opener_(opener ? std::move(opener) : UrlOpener(OpenWithDesktop)),
      tree_(new QTreeWidget(this)),
      refresh_(new QPushButton(Text("刷新"), this)) {
  tree_->setObjectName(QStringLiteral("TreeView3"));
  tree_->setHeaderHidden(true);
  Content()->addWidget(tree_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  refresh_->setObjectName(QStringLiteral("RefreshNewsButton"));
  buttons->addWidget(refresh_);
  Content()->addLayout(buttons);
  connect(refresh_, &QPushButton::clicked, this, [this] { RefreshNews(); });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
    // Fill blocks the tree's signals, so building a new tree never opens an item by itself.
    if (node != nullptr) Open(node->data(0, kIndexRole).toInt());
  });
}

bool NewsPage::RefreshNews() {
  // The download lets the window's events run: a second click must not start another.
  if (refreshing_) return false;
  refreshing_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The fetch runs while the wait cursor is shown, and the guard stays set until it returns;
  // without a fetcher a default Fetched{} is used instead.
  const Fetched fetched = fetch_ ? fetch_(QStringLiteral("/news/ls.asp")) : Fetched{};
  QApplication::restoreOverrideCursor();
  refreshing_ = false;
  // On failure the saved file and the tree stay as they were.
  if (!fetched.ok) return false;
  // The program folder is joined without a separator, so it must already end with one.
  const std::string file = programFolder_ + "info.htm";
  // The body is saved as the bytes received and only then decoded as UTF-8 for the tree.
  WriteFileAtomically(file,
                      pylo::ByteSpan(reinterpret_cast<const std::byte*>(fetched.body.constData()),
                                     static_cast<std::size_t>(fetched.body.size())));
  Fill(QString::fromUtf8(fetched.body));
  emit showRequested();
  return true;
}

void NewsPage::Fill(const QString& page) {
  const std::vector<NewsLine> lines = ParseNewsList(page);
  const QSignalBlocker quiet(tree_);
  tree_->clear();
  links_.clear();
  const QIcon image = style()->standardIcon(QStyle::SP_FileIcon);
  std::vector<QTreeWidgetItem*> path;  // the last node of each depth
  for (const NewsLine& line : lines) {
    // A line's parent is the last node of the depth above; for example, depths 0, 1, 1, 2 put the
    // second and third lines under the first and the fourth under the third, while depth 0 or a
    // depth that skips a level lands at the top.
    QTreeWidgetItem* parent = line.depth > 0 && static_cast<std::size_t>(line.depth) <= path.size()
                                  ? path[static_cast<std::size_t>(line.depth) - 1]
                                  : nullptr;
    auto* node = parent != nullptr ? new QTreeWidgetItem(parent, {line.text})
                                   : new QTreeWidgetItem(tree_, {line.text});
    node->setIcon(0, image);
    // The index is taken before the push, so it equals the link's position in links_.
    node->setData(0, kIndexRole, static_cast<int>(links_.size()));
    links_.push_back(line.link);
    // Trimming to this depth forgets deeper nodes, so a later, shallower line cannot attach to a
    // stale branch.
    path.resize(static_cast<std::size_t>(line.depth));
    path.push_back(node);
  }
  tree_->expandAll();
  if (tree_->topLevelItemCount() > 0) tree_->scrollToItem(tree_->topLevelItem(0));
}

void NewsPage::Open(int index) {
  // Indexes out of range and items without a link open nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= links_.size()) return;
  const QString& link = links_[static_cast<std::size_t>(index)];
  if (link.isEmpty()) return;
  const QUrl address = NewsItemUrl(server_, link);
  // itemOpened carries the address before the opener runs; the opener's result is not used.
  emit itemOpened(address.toString());
  opener_(address);
}

}  // namespace kest
