/*
 * Finds how a program file looks on the desktop and caches that per path. DesktopProgramLooks
 * takes the name and icon from the matching desktop entry and falls back to Qt's file icon.
 * IconCache asks its source once per path and keeps every icon in one list, so a cached look
 * stores an index rather than an icon.
 */
#include "app/ui/program_looks.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include "app/link/file_version.h"

namespace kest {
namespace {

constexpr int kSymbolSize = 16;

// Draws a 12 px shape, inset 2 px in a 16 px pixmap, filled with the colour and outlined in a
// darker shade of it.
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

ProgramLook DesktopProgramLooks::LookUp(const QString& path) {
  const QFileInfo file(path);
  // Any other path gets an empty description and a null icon.
  if (!file.isAbsolute() || !file.isFile()) return {};
  ProgramLook look;
  const auto entry = FindDesktopEntry(path.toStdString(), folders_);
  const QString iconName = entry ? QString::fromStdString(entry->icon) : QString();
  if (entry) look.description = QString::fromStdString(entry->name);
  if (QFileInfo(iconName).isAbsolute())
    look.icon = QFileInfo::exists(iconName) ? QIcon(iconName) : QIcon();
  else if (!iconName.isEmpty())
    look.icon = QIcon::fromTheme(iconName);
  // The file icon is the last resort: used when there is no entry, the theme has no such icon, or
  // the icon file is missing.
  if (look.icon.isNull()) look.icon = QFileIconProvider().icon(file);
  return look;
}

IconCache::IconCache(ProgramLookSource& source) : source_(source) {
  // Fills indices 0 to 12 with null icons; only 11 and 12 get symbols, so the first program icon
  // found lands at index 13.
  for (int i = 0; i <= kUdpImage; ++i) images_.append(QIcon());
  images_[kTcpImage] = Symbol(QColor(40, 110, 220), true);
  images_[kUdpImage] = Symbol(QColor(230, 140, 30), false);
}

const IconCache::Look& IconCache::Find(const QString& path) {
  if (const auto it = looks_.constFind(path); it != looks_.cend()) return *it;
  ProgramLook found = source_.LookUp(path);
  Look look;
  look.description = std::move(found.description);
  if (!found.icon.isNull()) {
    look.imageIndex = static_cast<int>(images_.size());
    images_.append(found.icon);
  }
  // A path whose lookup found nothing is cached too, with the no-image index, so the source is not
  // asked about it again.
  return *looks_.insert(path, look);
}

QIcon IconCache::Image(int index) const {
  // An index outside the list yields a null icon.
  return index >= 0 && index < images_.size() ? images_[index] : QIcon();
}

}  // namespace kest
