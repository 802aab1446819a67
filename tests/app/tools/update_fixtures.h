// Files and servers for tests of the online update: installed files with a time stamp in
// their last 8 bytes, descriptions naming them, digests.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDate>
#include <QTime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace kest::testing {

// The OLE automation date of a day and time.
inline double OleDate(QDate date, QTime time = QTime(0, 0)) {
  return static_cast<double>(QDate(1899, 12, 30).daysTo(date)) +
         time.msecsSinceStartOfDay() / 86400000.0;
}

// Content whose last 8 bytes are the stamp `date`.
inline QByteArray Stamped(const QByteArray& content, double date) {
  QByteArray bytes = content;
  char raw[8];
  std::memcpy(raw, &date, sizeof raw);  // little-endian machine
  bytes.append(raw, 8);
  return bytes;
}

inline std::string Md5(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

inline void WriteBytes(const std::filesystem::path& path, const QByteArray& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.constData(), bytes.size());
}

inline QByteArray ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return QByteArray::fromStdString(text);
}

// One section of a description.
inline std::string Section(const std::string& name, const std::string& datetime,
                           const std::string& checksum) {
  std::string text = "[" + name + "]\r\n";
  if (!datetime.empty()) text += "datetime=" + datetime + "\r\n";
  if (!checksum.empty()) text += "checksum=" + checksum + "\r\n";
  return text;
}

}  // namespace kest::testing
