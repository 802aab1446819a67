/*
 * Turns the news page into tree lines in two passes: BuildNewsText cuts the page at each "<br>",
 * strips an anchor down to its title and records where each segment's text begins together with
 * its link, then ParseNewsList splits that text into lines, matches each line to the segment it
 * starts in and derives its depth from its leading blanks. NewsItemUrl and FeedbackMailText build
 * the addresses that a news item and the feedback mail open.
 */
#include "app/tools/news_list.h"

#include "app/link/run_log.h"

namespace kest {
namespace {

const QString kBreak = QStringLiteral("<br>");
const QString kLineEnd = QStringLiteral("\r\n");

// The output text as the page builds it, with the link of the segment each line starts in.
struct NewsText {
  QString text;
  std::vector<std::pair<qsizetype, QString>> segmentLinks;  // (start offset, link)
};

// Each pass searches from the start of the shrinking copy, because the consumed segment and its
// "<br>" are removed from it. The segment gets CRLF in place of the "<br>", so a title cut at
// kNewsTitleLength loses that CRLF and runs into the next segment.
NewsText BuildNewsText(QString page) {
  NewsText out;
  for (qsizetype at = page.indexOf(kBreak); at >= 0; at = page.indexOf(kBreak)) {
    const QString segment = page.left(at) + kLineEnd;
    page.remove(0, at + kBreak.size());
    QString link;
    QString line = segment;
    const qsizetype anchor = segment.indexOf(QStringLiteral("<A HREF="));
    if (anchor >= 0) {
      // The link runs from the anchor's "=" to its ">", wherever the anchor stands.
      const qsizetype close = segment.indexOf(QLatin1Char('>'), anchor);
      // 8 is the length of "<A HREF=", so for "<A HREF=a.htm>Title</A>" the link is "a.htm" and
      // the line starts at "Title".
      if (close >= 0) link = segment.mid(anchor + 8, close - anchor - 8);
      line = segment.mid(close + 1, kNewsTitleLength);
      const qsizetype end = line.indexOf(QStringLiteral("</A>"));
      if (end >= 0) line.remove(end, 4);
    }
    // Offsets are recorded before the line is appended, so they rise in order, which the
    // forward-only scan in ParseNewsList relies on.
    out.segmentLinks.emplace_back(out.text.size(), link);
    out.text += line;
  }
  return out;
}

int LeadingBlanks(const QString& line) {
  int count = 0;
  while (count < line.size() &&
         (line[count] == QLatin1Char(' ') || line[count] == QLatin1Char('\t')))
    ++count;
  return count;
}

}  // namespace

std::vector<NewsLine> ParseNewsList(const QString& page) {
  const NewsText built = BuildNewsText(page);
  std::vector<NewsLine> lines;
  std::size_t segment = 0;
  int previousDepth = -1;
  qsizetype start = 0;
  while (start < built.text.size()) {
    qsizetype end = built.text.indexOf(kLineEnd, start);
    if (end < 0) end = built.text.size();
    // Bare CR or LF inside a segment also end a line, as they do in a text file.
    for (qsizetype i = start; i < end; ++i) {
      if (built.text[i] == QLatin1Char('\r') || built.text[i] == QLatin1Char('\n')) {
        end = i;
        break;
      }
    }
    // Moves to the last segment that starts at or before this line's start, so a line that spans
    // two segments takes the first one's link.
    while (segment + 1 < built.segmentLinks.size() &&
           built.segmentLinks[segment + 1].first <= start)
      ++segment;
    const QString raw = built.text.mid(start, end - start);
    const int blanks = LeadingBlanks(raw);
    NewsLine line;
    line.text = raw.mid(blanks);
    // previousDepth starts at -1, so the first line has depth 0. With blanks 0, 4 and 1 the depths
    // are 0, min(4, 1) = 1 and min(1, 2) = 1.
    line.depth = std::min(blanks, previousDepth + 1);
    line.link = built.segmentLinks.empty() ? QString() : built.segmentLinks[segment].second;
    previousDepth = line.depth;
    lines.push_back(std::move(line));
    // A line ended by CRLF skips two characters and one ended by a bare CR or LF skips one. At the
    // end of the text, start passes the size and the loop stops.
    const bool crlf = built.text.mid(end, 2) == kLineEnd;
    start = end + (crlf ? 2 : 1);
  }
  return lines;
}

QUrl NewsItemUrl(const QUrl& server, const QString& link) {
  QUrl url = server;
  url.setPath(QStringLiteral("/news/") + link);
  url.setQuery(QString());
  return url;
}

QString FeedbackMailText(const QString& address, const QString& company, const QDateTime& now,
                         const QLocale& locale) {
  const QString stamp = WeekdayTimeText(now, locale);
  const QString subject =
      QStringLiteral("澄岚防火墙软件自动问题反馈 (发送时间: ") + stamp + QLatin1Char(')');
  // The body goes into a mailto URL, so the line break and the indent are given percent-encoded:
  // "%0d%0a" is CR LF and each "%20" is a space.
  const QString br = QStringLiteral("%0d%0a");
  const QString indent = QStringLiteral("%20%20%20%20");
  const QString rule = QString(48, QLatin1Char('-'));
  const QString body = company + QLatin1Char(':') + br + br + indent +
                       QStringLiteral("您好，我在使用澄岚防火墙软件时，发现有些问题:") + br + rule +
                       br + QStringLiteral("( 请在此写入您的意见 )。") + br + rule + br + indent +
                       QStringLiteral("特此上报给贵公司，请帮助进行分析解决。") + br + br + indent +
                       QStringLiteral("非常感谢!");
  return QStringLiteral("mailto:") + address + QStringLiteral("?subject=") + subject +
         QStringLiteral("&body=") + body;
}

}  // namespace kest
