/*
 * Lists, loads and applies skins: ".skn" files in the skin folder holding a UTF-8 style sheet set
 * on the whole application. Across several search folders, names are merged, and applying uses the
 * first folder whose file loads.
 */
#include "app/ui/skins/skins.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace kest {
namespace {

QString SkinFolder(const std::string& programFolder) {
  return QString::fromStdString(programFolder) + kSkinFolder;
}

// The caption is joined onto the skin folder path as a bare file name, so it is refused when empty
// or when it holds a slash, "..", or a NUL.
bool SafeCaption(const QString& caption) {
  return !caption.isEmpty() && !caption.contains('/') && !caption.contains("..") &&
         !caption.contains(QChar(u'\0'));
}

}  // namespace

QStringList SkinNames(const std::string& programFolder) {
  QDir folder(SkinFolder(programFolder));
  if (!folder.exists()) return {};
  return folder.entryList({"*.skn"}, QDir::Files, QDir::Name);
}

std::vector<std::string> SkinSearchFolders(const std::string& programFolder,
                                           const std::string& programPath) {
  // The program folder always comes first. The executable's own folder is added only when a path
  // is given and differs, so identical folders give one entry.
  std::vector<std::string> folders{programFolder};
  const std::string beside = QFileInfo(QString::fromStdString(programPath))
                                 .absolutePath()
                                 .append(QLatin1Char('/'))
                                 .toStdString();
  if (!programPath.empty() && beside != programFolder) folders.push_back(beside);
  return folders;
}

QStringList SkinNames(const std::vector<std::string>& folders) {
  QStringList names;
  for (const std::string& folder : folders) {
    for (const QString& name : SkinNames(folder))
      if (!names.contains(name)) names.append(name);
  }
  // Sorting after the merge puts names from both folders into one order.
  names.sort();
  return names;
}

std::optional<QString> LoadSkin(const std::string& programFolder, const QString& caption) {
  if (!SafeCaption(caption)) return std::nullopt;
  const QString path = SkinFolder(programFolder) + caption;
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kMaxSkinBytes) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Read no more than the cap allows even if the file grew since it was looked at.
  const QByteArray bytes = file.read(kMaxSkinBytes + 1);
  if (file.error() != QFileDevice::NoError || bytes.size() > kMaxSkinBytes) return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString sheet = utf8(bytes);
  // Invalid UTF-8 rejects the whole skin rather than applying a partly decoded sheet.
  if (utf8.hasError()) return std::nullopt;
  return sheet;
}

bool ApplySkin(const std::string& programFolder, const QString& caption) {
  if (caption == QString::fromUtf8(kNoSkin)) {
    qApp->setStyleSheet(QString());
    return true;
  }
  const auto sheet = LoadSkin(programFolder, caption);
  if (!sheet) return false;
  qApp->setStyleSheet(*sheet);
  return true;
}

bool ApplySkin(const std::vector<std::string>& folders, const QString& caption) {
  for (const std::string& folder : folders) {
    // Apart from the no-skin caption, a folder counts only if its file loads, so that file is read
    // once here and again by the call that applies it.
    if (caption == QString::fromUtf8(kNoSkin) || LoadSkin(folder, caption))
      return ApplySkin(folder, caption);
  }
  return false;
}

}  // namespace kest
