// What the online update reads and writes in the program folder: digests and time stamps of
// installed files, numbered backups, and the replacement of a file by its download.
#pragma once

#include <QByteArray>
#include <optional>
#include <string>

namespace kest {

// MD5 (RFC 1321) of the file's content as 32 lower-case hexadecimal digits; a file that
// cannot be read, or is empty, gives the digest of empty input.
std::string FileMd5(const std::string& path);
std::string BytesMd5(const QByteArray& bytes);

// The stamp text of an OLE automation date (days since 1899-12-30, the fraction being the
// time of day): "yyyy-mm-dd", and " hh:mm:ss" unless the time is midnight to the second.
// Nothing for a value that is no date (not finite, or outside the years 1 to 9999).
std::optional<std::string> OleDateText(double value);

// The stamp of an installed file: its last 8 bytes as a little-endian IEEE 754 double read
// as above. Nothing when the file cannot be read, is shorter than 8 bytes, or holds no date.
std::optional<std::string> FileStampText(const std::string& path);

// name + "." + number as at least three upper-case hexadecimal digits: "kest.000".
std::string BackupName(const std::string& path, unsigned number);

// The first backup name free for `path`: an existing one is deleted and its name taken; one
// that cannot be deleted moves on to the next number. Nothing when no number up to 0xFFF is
// free.
std::optional<std::string> FreeBackupName(const std::string& path);

// Puts `bytes` in place of `path`, keeping the old file (when there is one) as `backup`: the
// old file is linked (or, where links are refused, copied) to the backup name, then `path`
// is replaced atomically, keeping its permission bits. A reader always sees the old file or
// the new one whole; on a failure `path` is as it was. False on any failure.
bool ReplaceKeepingBackup(const std::string& path, const QByteArray& bytes,
                          const std::optional<std::string>& backup);

// `path` names nothing, or a regular file (not a link, folder or device).
bool IsAbsentOrRegularFile(const std::string& path);
bool IsRegularFile(const std::string& path);

}  // namespace kest
