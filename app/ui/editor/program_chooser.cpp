/*
 * Runs Qt's own file-open dialog, filtered to directories and executable files, and turns the
 * chosen file into its real path through RealProgramPath. When the real path differs from the
 * chosen one, the user is told before the real path is returned. A cancelled dialog, an empty
 * selection or a path RealProgramPath rejects all give no value.
 */
#include "app/ui/editor/program_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QSortFilterProxyModel>

#include "app/lang/language.h"
#include "app/ui/editor/program_path.h"

namespace kest {
namespace {

// Shows directories and the files the user may run; Linux programs carry no extension.
class ExecutableFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    // With any other source model there is nothing to test, so every row is shown.
    if (files == nullptr) return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    // Directories stay so the user can walk the tree; a file without execute permission is hidden.
    return info.isDir() || (info.isFile() && info.isExecutable());
  }
};

}  // namespace

std::optional<std::string> ChooseProgramFile(QWidget* parent) {
  return ChooseProgramFileFrom(parent, QStringLiteral("/usr/bin"));
}

std::optional<std::string> ChooseProgramFileFrom(QWidget* parent, const QString& startFolder) {
  QFileDialog dialog(parent, TranslateText(QStringLiteral("选择程序")), startFolder);
  dialog.setObjectName(QStringLiteral("ProgramFileDialog"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::DontUseNativeDialog);  // the filter below needs Qt's own dialog
  // The proxy is parented to the dialog on the stack, so it is deleted with it.
  dialog.setProxyModel(new ExecutableFilter(&dialog));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;

  const QString chosen = dialog.selectedFiles().front();
  const std::optional<std::string> real = RealProgramPath(chosen.toStdString());
  // A file that is missing or is not a regular file once resolved is treated like a cancel.
  if (!real) return std::nullopt;
  const QString realText = QString::fromStdString(*real);
  // For example, a chosen link /usr/bin/x leading to /opt/x/bin/x differs from its real path, so
  // the message names both before /opt/x/bin/x is returned.
  if (realText != chosen) {
    QMessageBox::information(parent, TranslateText(QStringLiteral("提示")),
                             TranslateText(QStringLiteral("规则使用程序文件的真实路径:")) + "\n" +
                                 chosen + "\n→ " + realText);
  }
  return real;
}

}  // namespace kest
