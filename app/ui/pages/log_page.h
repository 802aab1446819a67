// Page 3, the log viewer: the tree of reports and run logs on the left, the chosen file on
// the right, and the tree's menu to delete or copy a file.
#pragma once

#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/pages/page_frame.h"

class QAction;
class QPlainTextEdit;
class QThread;
class QTreeWidget;
class QTreeWidgetItem;

namespace kest {

class LogPage : public PageFrame {
  Q_OBJECT

 public:
  // Asks where to save a copy ("另存文件"); an empty text cancels.
  using SaveNameChooser = std::function<QString(QWidget* parent, const QString& title)>;

  explicit LogPage(std::string programFolder, QWidget* parent = nullptr);
  ~LogPage() override;

  // The page became the visible one: new files join their groups.
  void Refresh();
  // "删除记录" and "另存为..." on the selected file node.
  void DeleteSelected();
  void SaveSelectedAs();

  void SetSaveNameChooser(SaveNameChooser chooser) { chooseSaveName_ = std::move(chooser); }
  QTreeWidget* Tree() const { return tree_; }
  QPlainTextEdit* View() const { return view_; }
  // A file is still being read or shown.
  bool Loading() const { return loading_; }

 signals:
  // The selected file is shown whole (or its failure is).
  void fileShown();

 private:
  QTreeWidgetItem* Group(int group) const;
  QTreeWidgetItem* SelectedFileNode() const;
  QString FileOf(const QTreeWidgetItem* node) const;
  void ShowNode(QTreeWidgetItem* node);
  void LoadFile(const QString& path);
  void Loaded(int generation, bool ok, const QStringList& pieces);
  void ShowNextPiece(int generation);
  void SetLoading(bool loading);

  const QString programFolder_;
  QTreeWidget* tree_;
  QPlainTextEdit* view_;
  SaveNameChooser chooseSaveName_;
  QThread* reader_ = nullptr;
  int generation_ = 0;
  QStringList pending_;
  bool loading_ = false;
};

}  // namespace kest
