/*
 * Hashes files, reads their stamps and replaces them in the program folder. OleDateText turns a
 * serial date into stamp text, and FileStampText feeds it a file's trailing 8 bytes.
 * FreeBackupName picks a name that ReplaceKeepingBackup then fills before it writes the new
 * content. The lstat-based checks never follow symbolic links.
 */
#include "app/tools/update_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QTime>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "app/link/file_copy.h"
#include "app/link/file_io.h"

namespace kest {
namespace {

// Three hexadecimal digits, so backups run from ".000" to ".FFF": 4096 names per file.
constexpr unsigned kLastBackupNumber = 0xFFF;
// The OLE date of 0001-01-01 and of 9999-12-31, whole days.
constexpr double kFirstOleDay = -693593.0;
constexpr double kLastOleDay = 2958465.0;

bool Exists(const std::string& path) {
  // Uses lstat, so a dangling symbolic link counts as existing.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string BytesMd5(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

std::string FileMd5(const std::string& path) {
  QCryptographicHash hash(QCryptographicHash::Md5);
  QFile file(QString::fromStdString(path));
  // If the open fails, the hash stays empty and the result is the digest of empty input. A read
  // error partway through resets the hash to the same state.
  if (file.open(QIODevice::ReadOnly) && !hash.addData(&file)) hash.reset();
  return hash.result().toHex().toStdString();
}

std::optional<std::string> OleDateText(double value) {
  if (!std::isfinite(value) || value < kFirstOleDay || value >= kLastOleDay + 1.0)
    return std::nullopt;
  // Truncation goes toward zero: -1.25 gives days -1 and fraction 0.25, that is 1899-12-29
  // 06:00:00, while 2.5 gives 1900-01-01 12:00:00.
  const double days = std::trunc(value);
  // Before 1899-12-30 the fraction still counts forward from midnight.
  const double fraction = std::fabs(value - days);
  auto milliseconds = static_cast<long long>(std::llround(fraction * 86400000.0));
  long long wholeDays = static_cast<long long>(days);
  // Rounding can reach a full day; a fraction of 0.9999999999 gives 86400000 ms. The carry then
  // moves one day further from the epoch, in the direction of the value's sign.
  if (milliseconds >= 86400000LL) {
    milliseconds -= 86400000LL;
    wholeDays += value < 0 ? -1 : 1;
  }
  const QDate date = QDate(1899, 12, 30).addDays(wholeDays);
  // The range test above already bounds the value; this line also catches a carry past 9999-12-31.
  if (!date.isValid() || date.year() < 1 || date.year() > 9999) return std::nullopt;
  const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(milliseconds));
  std::string text = date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  if (time.hour() == 0 && time.minute() == 0 && time.second() == 0) return text;
  return text + " " + time.toString(QStringLiteral("HH:mm:ss")).toStdString();
}

std::optional<std::string> FileStampText(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly) || file.size() < 8 || !file.seek(file.size() - 8))
    return std::nullopt;
  const QByteArray last = file.read(8);
  if (last.size() != 8) return std::nullopt;
  std::uint64_t bits = 0;
  // Index 7 is shifted in first, so byte 0 ends up lowest, which makes the read little-endian on
  // any host. memcpy then reinterprets the bits as a double.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(last[i]);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return OleDateText(value);
}

std::string BackupName(const std::string& path, unsigned number) {
  return path + "." +
         QStringLiteral("%1").arg(number, 3, 16, QLatin1Char('0')).toUpper().toStdString();
}

std::optional<std::string> FreeBackupName(const std::string& path) {
  for (unsigned number = 0; number <= kLastBackupNumber; ++number) {
    const std::string name = BackupName(path, number);
    // An existing backup is deleted first, so the lowest numbers are reused rather than the count
    // growing. The second Exists check decides the outcome, so a failed unlink simply moves on to
    // the next number.
    if (Exists(name)) ::unlink(name.c_str());
    if (!Exists(name)) return name;
  }
  return std::nullopt;
}

bool ReplaceKeepingBackup(const std::string& path, const QByteArray& bytes,
                          const std::optional<std::string>& backup) {
  if (backup) {
    // A hard link keeps the old content under the backup name without copying it. If both the link
    // and the copy fail, any partial backup is removed before giving up.
    if (::link(path.c_str(), backup->c_str()) != 0 && !CopyFileTo(path, *backup)) {
      ::unlink(backup->c_str());
      return false;
    }
  }
  const pylo::ByteSpan span(reinterpret_cast<const std::byte*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size()));
  return WriteFileAtomically(path, span);
}

bool IsAbsentOrRegularFile(const std::string& path) {
  struct stat info {};
  // Any lstat failure other than "no such entry", such as a permission error, counts as not
  // absent.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace kest
