/*
 * Shows the log tree's three group nodes beside a read-only view. Refresh adds nodes for new
 * files. Choosing a node reads its file on a thread of its own, cuts the text into pieces there,
 * and then appends one piece per turn of the window's event loop. The generation counter drops the
 * results and pieces of any earlier load. SetLoading keeps the busy cursor set exactly once for
 * each load under way. The tree's menu deletes the selected node's file or copies it, but only
 * while that file exists.
 */
#include "app/ui/pages/log_page.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/lang/language.h"
#include "app/link/file_copy.h"
#include "app/ui/page_table.h"
#include "app/ui/pages/log_files.h"

namespace kest {
namespace {

// Characters shown per turn of the event loop: a big file fills in while the window goes on.
constexpr qsizetype kPieceChars = 256 * 1024;
// Only the top-level group nodes carry this value; FileOf reads it from a file node's parent.
constexpr int kGroupRole = Qt::UserRole;

struct GroupInfo {
  int group;
  const char* caption;
  const char* name;
};
// The order here is the order of the group nodes in the tree.
constexpr GroupInfo kGroups[] = {
    {kFilterReports, "红色警报", "RedAlarmNode"},
    {kAnsweredReports, "蓝色警报", "BlueAlarmNode"},
    {kRunLogs, "使用记录", "RunLogNode"},
};

QFont ChineseFont() {
  // The stand-in for "宋体": a Song face where there is one, else any face with Chinese.
  QFont font;
  // The families are tried in list order, so a Song face wins over the sans faces whenever one is
  // installed.
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                    QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei")});
  font.setPointSize(9);
  return font;
}

// The default chooser gives an empty text when the dialog is cancelled.
QString DefaultSaveName(QWidget* parent, const QString& title) {
  return QFileDialog::getSaveFileName(parent, title);
}

}  // namespace

LogPage::LogPage(std::string programFolder, QWidget* parent)
    : PageFrame(kLogPage, parent),
      programFolder_(QString::fromStdString(programFolder)),
      tree_(new QTreeWidget(this)),
      view_(new QPlainTextEdit(this)),
      chooseSaveName_(DefaultSaveName) {
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  Content()->addWidget(splitter);
  tree_->setObjectName(QStringLiteral("TreeView1"));
  tree_->setHeaderHidden(true);
  for (const GroupInfo& info : kGroups) {
    auto* group = new QTreeWidgetItem(tree_, {Text(info.caption)});
    group->setData(0, kGroupRole, info.group);
  }
  splitter->addWidget(tree_);
  view_->setObjectName(QStringLiteral("RichEdit1"));
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view_->setFont(ChineseFont());
  splitter->addWidget(view_);
  // Only the view gets a stretch factor, so any extra width goes to it.
  splitter->setStretchFactor(1, 3);

  auto* remove = new QAction(Text("删除记录"), tree_);
  remove->setObjectName(QStringLiteral("DeleteLogItem"));
  connect(remove, &QAction::triggered, this, &LogPage::DeleteSelected);
  auto* saveAs = new QAction(Text("另存为..."), tree_);
  saveAs->setObjectName(QStringLiteral("SaveLogItem"));
  connect(saveAs, &QAction::triggered, this, &LogPage::SaveSelectedAs);
  tree_->addAction(remove);
  tree_->addAction(saveAs);
  // The two actions make up the tree's right-click menu; each acts on the current node.
  tree_->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { ShowNode(node); });
}

LogPage::~LogPage() {
  // Waiting for the reader makes sure its thread is done before the page goes; SetLoading(false)
  // then gives back a busy cursor left by a load under way.
  if (reader_ != nullptr) reader_->wait();
  SetLoading(false);
}

QTreeWidgetItem* LogPage::Group(int group) const {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree_->topLevelItem(i);
    if (item->data(0, kGroupRole).toInt() == group) return item;
  }
  return nullptr;
}

void LogPage::Refresh() {
  QTreeWidgetItem* inserted = nullptr;
  // Each new node is inserted at index 0, so the last name listed ends up on top; because the
  // groups are walked in this order, a new filter report wins the selection over new answered
  // reports and run logs.
  for (const int group : {kRunLogs, kAnsweredReports, kFilterReports}) {
    QTreeWidgetItem* parent = Group(group);
    const QString folder = programFolder_ + LogFolderName(group);
    for (const QString& text : LogNodeTexts(folder, group)) {
      bool known = false;
      for (int i = 0; i < parent->childCount() && !known; ++i)
        known = parent->child(i)->text(0) == text;
      if (known) continue;
      inserted = new QTreeWidgetItem({text});
      parent->insertChild(0, inserted);
    }
  }
  tree_->expandAll();
  // With no new file the selection stays as it was; otherwise setCurrentItem also loads the new
  // node through ShowNode.
  if (inserted == nullptr) return;
  tree_->setCurrentItem(inserted);
  tree_->scrollToItem(inserted);
}

QTreeWidgetItem* LogPage::SelectedFileNode() const {
  QTreeWidgetItem* node = tree_->currentItem();
  if (node == nullptr || node->parent() == nullptr) return nullptr;
  // Group nodes and nodes whose file is gone give nullptr, so both menu actions do nothing on
  // them.
  return QFileInfo::exists(FileOf(node)) ? node : nullptr;
}

QString LogPage::FileOf(const QTreeWidgetItem* node) const {
  return ReportFilePath(programFolder_, node->parent()->data(0, kGroupRole).toInt(), node->text(0));
}

void LogPage::ShowNode(QTreeWidgetItem* node) {
  if (node == nullptr || node->parent() == nullptr) return;
  const QString path = FileOf(node);
  // A file gone meanwhile leaves the view as it was.
  if (!QFileInfo::exists(path)) return;
  LoadFile(path);
}

void LogPage::LoadFile(const QString& path) {
  // Raising the generation first turns any queued Loaded or ShowNextPiece of an earlier load into
  // a no-op, and clearing pending_ drops that load's unshown pieces.
  const int generation = ++generation_;
  pending_.clear();
  SetLoading(true);
  // The window's thread blocks here until an earlier file has been read before reader_ is
  // replaced.
  if (reader_ != nullptr) reader_->wait();
  // Read and cut off the window's thread; only the pieces' showing happens on it.
  reader_ = QThread::create([this, path, generation] {
    QFile file(path);
    bool ok = file.open(QIODevice::ReadOnly);
    QStringList pieces;
    if (ok) {
      const QByteArray bytes = file.readAll();
      // A read error after a successful open also counts as failure; Loaded then ignores the
      // pieces.
      ok = file.error() == QFileDevice::NoError;
      QString text = QString::fromLocal8Bit(bytes);
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      pieces = SplitForShowing(text, kPieceChars);
    }
    // Queued, so Loaded runs on the page's thread rather than on the reader's.
    QMetaObject::invokeMethod(
        this, [this, generation, ok, pieces] { Loaded(generation, ok, pieces); },
        Qt::QueuedConnection);
  });
  // The thread deletes itself when done; the destroyed hook clears reader_ only if no newer reader
  // has replaced it.
  connect(reader_, &QThread::finished, reader_, &QObject::deleteLater);
  connect(reader_, &QObject::destroyed, this, [this, reader = reader_] {
    if (reader_ == reader) reader_ = nullptr;
  });
  reader_->start();
}

void LogPage::Loaded(int generation, bool ok, const QStringList& pieces) {
  if (generation != generation_) return;
  view_->clear();
  if (!ok) {
    // A failed read also ends the load and emits fileShown, so waiters see an end either way.
    view_->setPlainText(Text("不能打开报告文件"));
    SetLoading(false);
    emit fileShown();
    return;
  }
  pending_ = pieces;
  ShowNextPiece(generation);
}

void LogPage::ShowNextPiece(int generation) {
  if (generation != generation_) return;
  if (pending_.isEmpty()) {
    SetLoading(false);
    emit fileShown();
    return;
  }
  QTextCursor end(view_->document());
  end.movePosition(QTextCursor::End);
  // The view is empty only before the first piece, so just that piece moves the cursor to the
  // start.
  const bool first = end.atStart();
  end.insertText(pending_.takeFirst());
  // The view opens at the file's start and stays where the reader scrolls to meanwhile.
  if (first) view_->moveCursor(QTextCursor::Start);
  // A zero time-out gives the event loop a turn between pieces; for example, 614,400 characters
  // without line ends show in three turns of 262,144, 262,144 and 90,112 characters.
  QTimer::singleShot(0, this, [this, generation] { ShowNextPiece(generation); });
}

void LogPage::SetLoading(bool loading) {
  // Repeated calls with the same state do nothing, so the override cursor is pushed and restored
  // in pairs.
  if (loading == loading_) return;
  loading_ = loading;
  if (loading) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void LogPage::DeleteSelected() {
  QTreeWidgetItem* node = SelectedFileNode();
  if (node == nullptr) return;
  QMessageBox box(QMessageBox::Question, TranslateText(Text("确认")),
                  TranslateText(Text("你真的要删除选中的记录文件 ?")),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("DeleteLogQuestion"));
  // Any answer but Yes, closing the box included, keeps the file.
  if (box.exec() != QMessageBox::Yes) return;
  // The node goes only with its file.
  if (!QFile::remove(FileOf(node))) return;
  // Deleting the item takes it out of the tree; the tree's new current node, if any, is then
  // loaded.
  delete node;
}

void LogPage::SaveSelectedAs() {
  QTreeWidgetItem* node = SelectedFileNode();
  if (node == nullptr) return;
  const QString source = FileOf(node);
  const QString target = chooseSaveName_(this, TranslateText(Text("另存文件")));
  // A failed copy is not reported.
  if (!target.isEmpty()) CopyFileTo(source.toStdString(), target.toStdString());
  // The working directory is set to the program folder whether the copy was made, failed or was
  // cancelled.
  QDir::setCurrent(programFolder_);
}

}  // namespace kest
