/*
 * Finds a program's description and icon from the desktop entry files in a list of folders, and
 * hands the monitor lists small image indexes for them. DesktopProgramLooks reads every entry file
 * once, on the first icon lookup, and keeps pairs of program and icon name. LookUp tries an
 * absolute icon file first, then a theme icon, then the system's icon for the file. IconCache asks
 * its source once per path and appends each icon it gets to an image list whose first slots hold
 * two drawn transport symbols.
 */
#include "app/ui/monitor/program_looks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <filesystem>

#include "app/link/file_version.h"

namespace kest {
namespace {

// Desktop files are a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxDesktopFile = 256 * 1024;
constexpr int kSymbolSize = 16;

// Values are kept as written after trimming; hidden is set only by a Hidden value of exactly
// "true".
struct EntryKeys {
  QString exec, tryExec, icon;
  bool hidden = false;
};

// The keys of the "Desktop Entry" group that matter for the icon.
std::optional<EntryKeys> ReadEntryKeys(const QString& file) {
  QFile input(file);
  // A file over the size limit, or one that cannot be opened, gives nothing at all rather than
  // partial keys.
  if (input.size() > kMaxDesktopFile || !input.open(QIODevice::ReadOnly)) return std::nullopt;
  EntryKeys keys;
  bool inEntryGroup = false;
  // Each line is trimmed, so a trailing carriage return goes too; blank lines and '#' comments are
  // skipped.
  for (const QByteArray& raw : input.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (line.startsWith('[')) {
      // Every group header switches the flag, so keys in a later group such as a desktop action
      // are ignored.
      inEntryGroup = line == QStringLiteral("[Desktop Entry]");
      continue;
    }
    const qsizetype equals = line.indexOf('=');
    // A repeated key overwrites the earlier value; a localised key such as "Icon[fr]" never equals
    // "Icon" and is skipped.
    if (!inEntryGroup || equals < 0) continue;
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1).trimmed();
    if (key == QStringLiteral("Exec")) keys.exec = value;
    if (key == QStringLiteral("TryExec")) keys.tryExec = value;
    if (key == QStringLiteral("Icon")) keys.icon = value;
    if (key == QStringLiteral("Hidden")) keys.hidden = value == QStringLiteral("true");
  }
  return keys;
}

// An empty command gives nothing; any other is left to DesktopExecProgram.
std::optional<std::string> ProgramOf(const QString& exec) {
  if (exec.isEmpty()) return std::nullopt;
  return DesktopExecProgram(exec.toStdString());
}

// Three matches count: the same path text, a bare name equal to the file name ("firefox" for
// "/usr/bin/firefox"), or an absolute program that is the same file; a filesystem error counts as
// no match.
bool NamesFile(const std::string& program, const std::filesystem::path& path) {
  if (program.empty()) return false;
  if (program == path.string() || program == path.filename().string()) return true;
  if (program.front() != '/') return false;
  std::error_code error;
  return std::filesystem::equivalent(program, path, error) && !error;
}

// A 16-pixel transparent square with the shape inset 2 pixels on each side, outlined darker than
// its fill: a circle when round, a square otherwise.
QIcon Symbol(const QColor& colour, bool round) {
  QPixmap pixmap(kSymbolSize, kSymbolSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(colour.darker());
  painter.setBrush(colour);
  const QRectF area(2, 2, kSymbolSize - 4, kSymbolSize - 4);
  if (round)
    painter.drawEllipse(area);
  else
    painter.drawRect(area);
  return QIcon(pixmap);
}

}  // namespace

DesktopProgramLooks::DesktopProgramLooks() : DesktopProgramLooks(DesktopEntryFolders()) {}

DesktopProgramLooks::DesktopProgramLooks(std::vector<std::string> folders)
    : folders_(std::move(folders)) {}

void DesktopProgramLooks::LoadEntries() {
  // Set first, so the folders are scanned at most once even when they yield no entries.
  loaded_ = true;
  QSet<QString> seenIds;  // an entry hides those of the same id in later folders
  for (const std::string& folderName : folders_) {
    const QString folder = QString::fromStdString(folderName);
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    // Files are sorted within each folder so the order, and which entry wins, does not depend on
    // the directory listing.
    files.sort();
    for (const QString& file : files) {
      // The id is the path below the folder with '/' turned into '-', so "kde/a.desktop" becomes
      // "kde-a.desktop".
      QString id = QDir(folder).relativeFilePath(file);
      id.replace('/', '-');
      // The id is marked as seen before the file is read, so a hidden, iconless or unreadable
      // entry still hides same-id entries in later folders.
      if (seenIds.contains(id)) continue;
      seenIds.insert(id);
      const auto keys = ReadEntryKeys(file);
      if (!keys || keys->hidden || keys->icon.isEmpty()) continue;
      // Exec and TryExec each add a pair, so one file can yield two entries with the same icon.
      for (const QString& exec : {keys->exec, keys->tryExec})
        if (const auto program = ProgramOf(exec)) entries_.push_back({*program, keys->icon});
    }
  }
}

QString DesktopProgramLooks::IconNameFor(const std::string& path) {
  if (!loaded_) LoadEntries();
  // The first match wins, in folder order and then file name order; no match gives an empty name.
  for (const IconEntry& entry : entries_)
    if (NamesFile(entry.program, path)) return entry.icon;
  return {};
}

ProgramLook DesktopProgramLooks::LookUp(const QString& path) {
  const QFileInfo file(path);
  // A relative path, or one that is not a regular file, gives an empty look.
  if (!file.isAbsolute() || !file.isFile()) return {};
  ProgramLook look;
  look.description = QString::fromStdString(GetFileDescription(path.toStdString(), folders_));
  const QString iconName = IconNameFor(path.toStdString());
  // An absolute icon name counts only if that file exists; a theme icon can still come back null,
  // and either way the file's own icon is the last resort.
  if (QFileInfo(iconName).isAbsolute())
    look.icon = QFileInfo::exists(iconName) ? QIcon(iconName) : QIcon();
  else if (!iconName.isEmpty())
    look.icon = QIcon::fromTheme(iconName);
  if (look.icon.isNull()) look.icon = QFileIconProvider().icon(file);
  return look;
}

IconCache::IconCache(ProgramLookSource& source) : source_(source) {
  // Slots up to kUdpImage are filled first so the two symbols sit at their fixed indexes.
  for (int i = 0; i <= kUdpImage; ++i) images_.append(QIcon());
  images_[kTcpImage] = Symbol(QColor(40, 110, 220), true);
  images_[kUdpImage] = Symbol(QColor(230, 140, 30), false);
}

const IconCache::Look& IconCache::Find(const QString& path) {
  // Every path is looked up once, a failed lookup included.
  if (const auto it = looks_.constFind(path); it != looks_.cend()) return *it;
  ProgramLook found = source_.LookUp(path);
  Look look;
  look.description = std::move(found.description);
  if (!found.icon.isNull()) {
    // A new icon's index is the list's size before it is appended; with no icon the look keeps its
    // default index.
    look.imageIndex = static_cast<int>(images_.size());
    images_.append(found.icon);
  }
  return *looks_.insert(path, look);
}

QIcon IconCache::Image(int index) const {
  // Any index outside the list, negative ones included, gives an empty icon.
  return index >= 0 && index < images_.size() ? images_[index] : QIcon();
}

}  // namespace kest
