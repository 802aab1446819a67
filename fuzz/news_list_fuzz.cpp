// Random news list pages. Promises checked besides staying inside the buffers:
//  - every line is free of line breaks and starts with no blank or tab;
//  - the first line is at depth 0 and no line is more than one level below the one before;
//  - a page without "<br>" gives no lines, and there are never more lines than the text has
//    characters plus one per "<br>";
//  - the feedback mail of any address and company is built without fault.
// The page's markup is compared inside Qt, where the fuzzer sees no comparisons, so the bytes
// 1 to 7 stand for the markup pieces; every other byte is itself.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/tools/news_list.h"

namespace {

QString Page(const std::uint8_t* data, std::size_t size) {
  static const char* const kPieces[] = {"", "<br>", "<A HREF=", "</A>", ">", "\r\n", "  ", "\t"};
  QByteArray bytes;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] < 8) {
      bytes += kPieces[data[i]];
    } else {
      bytes += static_cast<char>(data[i]);
    }
  }
  return QString::fromUtf8(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString page = Page(data, size);
  const std::vector<kest::NewsLine> lines = kest::ParseNewsList(page);
  const qsizetype breaks = page.count(QStringLiteral("<br>"));
  if (breaks == 0 && !lines.empty()) std::abort();
  if (static_cast<qsizetype>(lines.size()) > page.size() + breaks + 1) std::abort();
  int previous = -1;
  for (const kest::NewsLine& line : lines) {
    if (line.text.contains(QLatin1Char('\r')) || line.text.contains(QLatin1Char('\n')))
      std::abort();
    if (line.text.startsWith(QLatin1Char(' ')) || line.text.startsWith(QLatin1Char('\t')))
      std::abort();
    if (line.depth < 0 || line.depth > previous + 1) std::abort();
    previous = line.depth;
    (void)kest::NewsItemUrl(QUrl(QStringLiteral("https://news.example")), line.link);
  }
  (void)kest::FeedbackMailText(page.left(64), page.right(64),
                               QDateTime(QDate(2005, 3, 7), QTime(1, 2)), QLocale::c());
  return 0;
}
