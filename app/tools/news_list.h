// The information centre's news list page "info.htm": lines separated by "<br>", a line with a
// link written "<A HREF=link>title</A>", nesting by leading blanks or tabs.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <vector>

namespace kest {

// One line of the news tree: its text without the leading blanks, its depth below the top
// level and the link it opens (empty: none).
struct NewsLine {
  QString text;
  int depth = 0;
  QString link;
};

// A title is cut after this many characters.
inline constexpr int kNewsTitleLength = 100;

// The page's lines in order. A title cut at 100 characters loses its line break, so the next
// segment goes on the same line; that line keeps the link of the segment it started in. A
// line indented more than one level deeper than the line before it is taken as one level
// deeper. Whatever follows the last "<br>" is dropped.
std::vector<NewsLine> ParseNewsList(const QString& page);

// The address a news item opens: "/news/" + link on the news server.
QUrl NewsItemUrl(const QUrl& server, const QString& link);

// The feedback mail: "mailto:" + address + "?subject=" + subject + "&body=" + the letter, the
// subject carrying the time it was written ("dddddd dddd hh:mm:ss.zzz" in `locale`).
QString FeedbackMailText(const QString& address, const QString& company, const QDateTime& now,
                         const QLocale& locale);

}  // namespace kest
