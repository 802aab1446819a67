// Page 8, the network neighbourhood: the tree "整个网络" → provider → workgroups → computers
// → shares, filled by the walk on its own thread; "刷新" walks again, a double click opens a
// computer or a share.
#pragma once

#include <QUrl>
#include <functional>
#include <map>

#include "app/ui/pages/net_enum_thread.h"
#include "app/ui/pages/page_frame.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kest {

// Where a node or row keeps its image index (its depth, for the tree).
inline constexpr int kImageIndexRole = Qt::UserRole + 20;

class NeighbourhoodPage : public PageFrame {
  Q_OBJECT

 public:
  using UrlOpener = std::function<bool(const QUrl&)>;

  // `opener` opens an smb:// address (the desktop's handler unless a test gives another).
  NeighbourhoodPage(NetEnumThread::BrowserFactory browsers, QWidget* parent = nullptr,
                    UrlOpener opener = {});

  // Starts a walk that adds to the tree; false while one runs.
  bool StartNetEnum();
  // Asks a running walk to end (at shut-down).
  void StopNetEnum();
  bool Walking() const;
  // "刷新": ends a running walk (waiting for it, the window's events going on), empties the
  // tree, walks again, and keeps the button disabled one more second.
  void Refresh();
  // The double click: opens the selected computer or share.
  void OpenSelected();

  QTreeWidget* Tree() const { return tree_; }
  QPushButton* RefreshButton() const { return refresh_; }

 signals:
  void walkEnded(int end);

 private:
  int AddNode(int parent, const NetNode& node);

  QTreeWidget* tree_;
  QPushButton* refresh_;
  NetEnumThread* walk_;
  UrlOpener opener_;
  std::map<int, QTreeWidgetItem*> nodes_;
  int nextId_ = 1;
};

// The picture of image index `index` (0 to 5) of the network pages' image list.
QIcon NetworkImage(int index);

}  // namespace kest
