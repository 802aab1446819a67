/*
 * Feeds pages through ParseNewsList and compares each resulting line's text, depth and link with a
 * table of expectations. It then checks the item URL that NewsItemUrl builds and the whole mailto
 * text that FeedbackMailText writes.
 */
#include "app/tools/news_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace kest {
namespace {

// One expected line; the link is a UTF-8 C string, and an empty one means the line has no link.
struct Expected {
  std::string text;
  int depth;
  const char* link;
};

struct NewsCase {
  const char* name;
  QString page;
  std::vector<Expected> lines;
};

// gtest finds this through the argument's namespace and prints the case name instead of raw bytes
// whenever a parameter is reported.
void PrintTo(const NewsCase& c, std::ostream* out) { *out << c.name; }

class NewsListTest : public ::testing::TestWithParam<NewsCase> {};

TEST_P(NewsListTest, LinesLinksAndDepths) {
  const std::vector<NewsLine> lines = ParseNewsList(GetParam().page);
  const std::vector<Expected>& expected = GetParam().lines;
  // Checked first, so indexing expected in the loop never runs past its end.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].text, QString::fromStdString(expected[i].text));
    EXPECT_EQ(lines[i].depth, expected[i].depth);
    EXPECT_EQ(lines[i].link, QString::fromUtf8(expected[i].link));
  }
}

// 120 characters, past the 100 at which a title is cut.
const QString kLong = QString(120, QLatin1Char('x'));

// From these cases: a line ends only at <br>, so trailing text is dropped. The link is what
// follows HREF= up to >, and the text runs only to the first </A>. Each leading blank or tab is
// one level, but a line goes at most one level deeper than the line before, so three blanks after
// depth 0 give depth 1.
INSTANTIATE_TEST_SUITE_P(
    Pages, NewsListTest,
    ::testing::Values(
        NewsCase{"example page",
                 QStringLiteral("<A HREF=a1.htm>Title one</A><br>Plain line<br>tail"),
                 {{"Title one", 0, "a1.htm"}, {"Plain line", 0, ""}}},
        NewsCase{"no break gives nothing", QStringLiteral("<A HREF=a1.htm>Title</A>"), {}},
        NewsCase{"empty page", QString(), {}},
        NewsCase{"a break first gives an empty node",
                 QStringLiteral("<br>after<br>"),
                 {{"", 0, ""}, {"after", 0, ""}}},
        // The cut takes the line break with it: the next segment goes on the same line, and
        // the line keeps the link it started with.
        NewsCase{"a long title is cut at 100 characters",
                 QStringLiteral("<A HREF=long.htm>") + kLong + QStringLiteral("</A><br>next<br>"),
                 {{std::string(100, 'x') + "next", 0, "long.htm"}}},
        NewsCase{"only the first end tag goes",
                 QStringLiteral("<A HREF=b.htm>x</A>y</A><br>"),
                 {{"xy</A>", 0, "b.htm"}}},
        NewsCase{"blanks and tabs nest",
                 QStringLiteral("top<br> child<br>\tsibling<br>  grandchild<br>back<br>"),
                 {{"top", 0, ""},
                  {"child", 1, ""},
                  {"sibling", 1, ""},
                  {"grandchild", 2, ""},
                  {"back", 0, ""}}},
        // Three levels deeper than the line before: one level below it instead.
        NewsCase{"a jump in depth is taken as one level",
                 QStringLiteral("top<br>   deep<br>    deeper<br>"),
                 {{"top", 0, ""}, {"deep", 1, ""}, {"deeper", 2, ""}}},
        NewsCase{
            "the first line cannot be nested", QStringLiteral("  first<br>"), {{"first", 0, ""}}},
        NewsCase{"a link without a closing bracket",
                 QStringLiteral("<A HREF=broken<br>"),
                 {{"<A HREF=broken", 0, ""}}},
        NewsCase{"an anchor after other text",
                 QStringLiteral("\r\n <A HREF=c.htm>C</A><br>"),
                 {{"C", 0, "c.htm"}}},
        NewsCase{"Chinese titles",
                 QStringLiteral("<A HREF=n/2.htm>安全公告</A><br>"),
                 {{"安全公告", 0, "n/2.htm"}}}));

TEST(NewsItemUrl, PathOnTheServer) {
  // The item path goes under /news/ on the given server, which keeps its scheme and port.
  EXPECT_EQ(
      NewsItemUrl(QUrl(QStringLiteral("https://news.example:8443")), QStringLiteral("a1.htm")),
      QUrl(QStringLiteral("https://news.example:8443/news/a1.htm")));
}

TEST(FeedbackMail, AddressSubjectAndLetter) {
  // The milliseconds, 123, appear in the subject after the seconds, in the format of the Chinese
  // locale.
  const QDateTime when(QDate(2005, 3, 7), QTime(14, 5, 9, 123));
  const QString mail =
      FeedbackMailText(QStringLiteral("help@maker.example"), QStringLiteral("澄岚软件公司"), when,
                       QLocale(QLocale::Chinese, QLocale::China));
  // Forty-eight dashes frame the place the user fills in.
  const QString rule = QString(48, QLatin1Char('-'));
  // In the body, line breaks are escaped as %0d%0a and spaces as %20, while the subject's blanks
  // stay unescaped.
  EXPECT_EQ(
      mail,
      QStringLiteral("mailto:help@maker.example?subject=澄岚防火墙软件自动问题反馈 (发送时间: "
                     "2005年3月7日 星期一 14:05:09.123)&body=澄岚软件公司:%0d%0a%0d%0a"
                     "%20%20%20%20您好，我在使用澄岚防火墙软件时，发现有些问题:%0d%0a") +
          rule + QStringLiteral("%0d%0a( 请在此写入您的意见 )。%0d%0a") + rule +
          QStringLiteral("%0d%0a%20%20%20%20特此上报给贵公司，请帮助进行分析解决。%0d%0a%0d%0a"
                         "%20%20%20%20非常感谢!"));
}

}  // namespace
}  // namespace kest
