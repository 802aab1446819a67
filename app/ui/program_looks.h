// What the desktop shows of a program file: its description and its icon, looked up once per
// path for the whole run.
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <string>
#include <vector>

namespace kest {

struct ProgramLook {
  QString description;  // empty when the file has none
  QIcon icon;           // null when there is none to show
};

class ProgramLookSource {
 public:
  virtual ~ProgramLookSource() = default;
  virtual ProgramLook LookUp(const QString& path) = 0;
};

// From the desktop entry that starts the file (FindDesktopEntry): its Name is the description,
// its Icon the icon (through the icon theme, or a file when the value is a path),
// else the file icon Qt gives, else none. A path that is not an existing absolute file (a
// process whose image could not be read is keyed by its name) gets neither.
class DesktopProgramLooks final : public ProgramLookSource {
 public:
  DesktopProgramLooks();  // the user's and the system's desktop entry folders
  explicit DesktopProgramLooks(std::vector<std::string> folders);

  ProgramLook LookUp(const QString& path) override;

 private:
  std::vector<std::string> folders_;
};

// Path -> (description, image index). The image list starts with the fixed images: 0 none,
// 11 TCP, 12 UDP; each program icon found is appended.
class IconCache {
 public:
  static constexpr int kNoImage = 0;
  static constexpr int kTcpImage = 11;
  static constexpr int kUdpImage = 12;

  struct Look {
    QString description;
    int imageIndex = kNoImage;
  };

  explicit IconCache(ProgramLookSource& source);

  // Asks the source only the first time a path is seen.
  const Look& Find(const QString& path);
  QIcon Image(int index) const;
  int ImageCount() const { return static_cast<int>(images_.size()); }

 private:
  ProgramLookSource& source_;
  QHash<QString, Look> looks_;
  QList<QIcon> images_;
};

}  // namespace kest
