/*
 * Tests the language file's pieces. SplitFields and FieldAt cut a line at a separator.
 * DecodeLanguageLines turns the file's bytes into lines, using a byte-order mark or, without one,
 * the locale's charset, and refuses bad encodings and oversized input. ParseLanguageFile takes the
 * first line as the language names and keeps every name=value line. FormSection picks out the
 * lines of one form's section and splits each into component, property and value.
 */
#include "app/lang/language_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kest {
namespace {

// Bytes builds test input from numeric byte values, and Utf8 copies a string's bytes unchanged.
std::vector<std::byte> Bytes(std::initializer_list<std::uint8_t> values) {
  std::vector<std::byte> bytes;
  for (const std::uint8_t v : values) bytes.push_back(std::byte{v});
  return bytes;
}

std::vector<std::byte> Utf8(std::string_view text) {
  std::vector<std::byte> bytes;
  for (const char c : text) bytes.push_back(static_cast<std::byte>(c));
  return bytes;
}

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// U+1F600, outside the basic plane: a surrogate pair in UTF-16.
const QString kGrin = QString::fromUcs4(U"\U0001F600", 1);

// Each separator ends one piece, so "a|b|" gives three pieces with an empty last one, and the
// empty text still gives one empty piece.
TEST(SplitFields, Pieces) {
  const struct {
    const char* text;
    char separator;
    QStringList pieces;
  } kCases[] = {
      {"a|b|", '|', {"a", "b", ""}},
      {"", '|', {""}},
      {"|", '|', {"", ""}},
      {"plain", '|', {"plain"}},
      {"中文|English", '|', {Q("中文"), "English"}},
      {"Name'Port'", '\'', {"Name", "Port", ""}},
      {"a|b'c", '\'', {"a|b", "c"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitFields(Q(c.text), QChar::fromLatin1(c.separator)), c.pieces);
  }
}

// An index below 0 or past the last piece gives no piece. Index 2 of "a|b|" is the empty piece
// after the final separator, and index 3 is none.
TEST(FieldAt, PieceByNumber) {
  const struct {
    const char* text;
    qsizetype index;
    std::optional<const char*> piece;
  } kCases[] = {
      {"a|b|", 0, "a"}, {"a|b|", 1, "b"}, {"a|b|", 2, ""},     {"a|b|", 3, {}}, {"a|b|", -1, {}},
      {"", 0, ""},      {"", 1, {}},      {"only", 0, "only"}, {"x||z", 1, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.index));
    // The result views into this string, so the string must outlive it; a temporary Q(c.text)
    // passed in would leave the view dangling.
    const QString text = Q(c.text);  // the piece views into it
    const auto piece = FieldAt(text, u'|', c.index);
    ASSERT_EQ(piece.has_value(), c.piece.has_value());
    if (piece) {
      EXPECT_EQ(piece->toString(), Q(*c.piece));
    }
  }
}

// Each fixture holds the same two lines, "中文|En" and U+1F600, in one encoding.
TEST(DecodeLanguageLines, EveryEncoding) {
  // CR LF, LF and a lone CR each end a line, and a single break at the very end adds no empty last
  // line.
  const struct {
    const char* why;
    std::vector<std::byte> bytes;
  } kCases[] = {
      {"UTF-16 LE mark, CR LF", Bytes({
                                    0xFF, 0xFE,              // mark: UTF-16 little-endian
                                    0x2D, 0x4E, 0x87, 0x65,  // 中文
                                    0x7C, 0x00,              // |
                                    0x45, 0x00, 0x6E, 0x00,  // En
                                    0x0D, 0x00, 0x0A, 0x00,  // CR LF
                                    0x3D, 0xD8, 0x00, 0xDE,  // D83D DE00
                                })},
      {"UTF-16 BE mark, LF", Bytes({
                                 0xFE, 0xFF,              // mark: UTF-16 big-endian
                                 0x4E, 0x2D, 0x65, 0x87,  // 中文
                                 0x00, 0x7C,              // |
                                 0x00, 0x45, 0x00, 0x6E,  // En
                                 0x00, 0x0A,              // LF
                                 0xD8, 0x3D, 0xDE, 0x00,  // D83D DE00
                             })},
      {"UTF-8 mark, lone CR", Bytes({
                                  0xEF, 0xBB, 0xBF,                    // mark: UTF-8
                                  0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87,  // 中文
                                  0x7C, 0x45, 0x6E,                    // |En
                                  0x0D,                                // CR
                                  0xF0, 0x9F, 0x98, 0x80,              // U+1F600
                              })},
      {"no mark: the locale's charset (UTF-8 here), final LF ends the last line",
       Bytes({
           0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87,  // 中文
           0x7C, 0x45, 0x6E,                    // |En
           0x0A,                                // LF
           0xF0, 0x9F, 0x98, 0x80,              // U+1F600
           0x0A,                                // LF: no empty third line
       })},
      {"UTF-16 LE mark, final CR LF", Bytes({
                                          0xFF, 0xFE,              // mark
                                          0x2D, 0x4E, 0x87, 0x65,  // 中文
                                          0x7C, 0x00,              // |
                                          0x45, 0x00, 0x6E, 0x00,  // En
                                          0x0A, 0x00,              // LF
                                          0x3D, 0xD8, 0x00, 0xDE,  // D83D DE00
                                          0x0D, 0x00, 0x0A, 0x00,  // CR LF
                                      })},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const auto lines = DecodeLanguageLines(c.bytes);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, (QStringList{Q("中文|En"), kGrin}));
  }
}

// One bad spot refuses the whole file, both when decoding and when parsing. For example, "FF FE 41
// 00 42" leaves one byte after the last whole UTF-16 unit.
TEST(DecodeLanguageLines, RefusesWholeFile) {
  const struct {
    const char* why;
    std::vector<std::byte> bytes;
  } kCases[] = {
      {"UTF-16 with half a code unit at the end", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42})},
      {"UTF-16 high surrogate at the end", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8})},
      {"UTF-16 high surrogate before a plain unit", Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x41, 0x00})},
      {"UTF-16 low surrogate alone", Bytes({0xFE, 0xFF, 0x00, 0x41, 0xDE, 0x00})},
      {"UTF-8 mark, then a truncated sequence", Bytes({0xEF, 0xBB, 0xBF, 0x41, 0xE4, 0xB8})},
      {"no mark: GBK bytes are no UTF-8", Bytes({0xD6, 0xD0, 0xCE, 0xC4})},  // 中文 in GBK
      {"no mark: UTF-16 LE text is not guessed", Bytes({0x2D, 0x4E, 0x87, 0x65})},
      {"no mark: an overlong UTF-8 form", Bytes({0xC0, 0xAF})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(DecodeLanguageLines(c.bytes).has_value());
    EXPECT_FALSE(ParseLanguageFile(c.bytes).has_value());
  }
}

// Lines of 63 letters and a LF: as many bytes and as many lines as allowed.
std::string LargestFile() {
  // Each added line is 64 bytes, and the loop stops as soon as the size reaches the byte limit.
  std::string text;
  while (text.size() < kMaxLanguageFileBytes) text += std::string(63, 'a') + '\n';
  return text;
}

// Lines of 1001 bytes, cut to the size asked for, so only the byte count can be over its limit and
// never the line count.
std::string FewLongLines(std::size_t size) {
  std::string text;
  while (text.size() < size) text += std::string(1000, 'a') + '\n';
  text.resize(size);
  return text;
}

TEST(DecodeLanguageLines, Limits) {
  // Ties the two limits together, so LargestFile reaches the byte limit without going over the
  // line limit.
  static_assert(kMaxLanguageFileBytes / 64 == kMaxLanguageFileLines);
  const struct {
    const char* why;
    std::string text;
    bool accepted;
  } kCases[] = {
      {"largest file", LargestFile(), true},
      {"one byte too many, in few lines", FewLongLines(kMaxLanguageFileBytes + 1), false},
      {"most lines", std::string(kMaxLanguageFileLines, '\n'), true},
      {"one line too many", std::string(kMaxLanguageFileLines + 1, '\n'), false},
      {"longest line", std::string(kMaxLanguageLineChars, 'x') + "\nshort", true},
      {"a line too long", "short\n" + std::string(kMaxLanguageLineChars + 1, 'x'), false},
  };
  // A text of n LF characters gives n empty lines, because the final break adds no further line;
  // one more LF is one line too many.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DecodeLanguageLines(Utf8(c.text)).has_value(), c.accepted);
  }
}

// Nothing is trimmed and a NUL is kept. "a\n\rb" gives three lines, because LF followed by CR
// counts as two breaks. Only the first UTF-8 mark is dropped, and a second one stays as U+FEFF.
TEST(DecodeLanguageLines, LinesKeepTheirText) {
  const struct {
    const char* why;
    std::string bytes;
    QStringList lines;
  } kCases[] = {
      {"empty lines inside stay", "a\n\n\r\nb", {"a", "", "", "b"}},
      {"trailing blanks stay", "许可 =Allow \r\n", {Q("许可 =Allow ")}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"empty file", "", {}},
      {"a mark alone", "\xEF\xBB\xBF", {}},
      {"a second mark is text", "\xEF\xBB\xBF\xEF\xBB\xBFx", {QString(QChar(0xFEFF)) + "x"}},
      {"a NUL is text", std::string("a\0b", 3), {QString::fromUtf8("a\0b", 3)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DecodeLanguageLines(Utf8(c.bytes)), c.lines);
  }
}

// Every line holding "=" becomes a text, split at its first "=" with no trimming, wherever it
// stands, even after a [Form1] header. For example, "许可 =Allow |Erlaubt" gives the name "许可 " and
// the value "Allow |Erlaubt". Lines without "=" are dropped, and a leading ";" marks no comment
// here.
TEST(ParseLanguageFile, NamesAndOtherTexts) {
  const auto file =
      ParseLanguageFile(Utf8("中文|English|\r\n"
                             "unused|line\r\n"
                             "[Other]\r\n"  // line 3 is not special: this header counts
                             "[Other] \r\n"
                             "许可 =Allow |Erlaubt\r\n"
                             "no pair here\r\n"
                             "; a=b\r\n"
                             "[Form1]\r\n"
                             "a=b=c\r\n"
                             "=empty name\r\n"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->names, (QStringList{Q("中文"), "English", ""}));
  // There are ten lines, because the final CR LF adds no eleventh.
  EXPECT_EQ(file->lines.size(), 10);
  const std::vector<std::pair<QString, QString>> expected = {
      {Q("许可 "), "Allow |Erlaubt"}, {"; a", "b"}, {"a", "b=c"}, {"", "empty name"}};
  ASSERT_EQ(file->otherTexts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(file->otherTexts[i].name, expected[i].first);
    EXPECT_EQ(file->otherTexts[i].value, expected[i].second);
  }
}

// No bytes give no names at all, while one empty line gives a single empty name.
TEST(ParseLanguageFile, ShortFiles) {
  const struct {
    const char* why;
    std::string bytes;
    QStringList names;
  } kCases[] = {
      {"no line at all: no names", "", {}},
      {"an empty first line is one empty name", "\n", {""}},
      {"one line", "中文|English", {Q("中文"), "English"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const auto file = ParseLanguageFile(Utf8(c.bytes));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->names, c.names);
    EXPECT_TRUE(file->otherTexts.empty());
  }
}

// Only the first header that matches exactly, case included, is used. Lines that start with ";",
// lines without "=", and empty lines give nothing. The component is the text before the first ".",
// kept untrimmed, and the property is trimmed. For example, "Menu.Item.Caption=x=y" gives "Menu",
// "Item.Caption" and "x=y". A line with no "." before its "=" has no component.
TEST(FormSection, LinesOfTheFirstMatchingSection) {
  const QStringList lines = {
      "names",
      "",
      "",
      "[form1]",  // the header compares exactly
      "Caption=wrong",
      "[Form1]",
      "Caption=主窗口|Main",
      "",
      "; Label1.Caption=commented out",
      "Label1. Caption =a|b",
      "Label1 .Caption=kept as named",
      "no equals sign",
      ".Hint=unnamed component",
      "Menu.Item.Caption=x=y",
      "=no name",
      "[Form4]",
      "Caption=other window",
      "[Form1]",
      "Caption=second section ignored",
  };
  const struct {
    std::optional<QString> component;
    QString property, value;
  } kExpected[] = {
      {{}, "Caption", Q("主窗口|Main")},       {"Label1", "Caption", "a|b"},
      {"Label1 ", "Caption", "kept as named"}, {"", "Hint", "unnamed component"},
      {"Menu", "Item.Caption", "x=y"},         {{}, "", "no name"},
  };
  // The form is named without its brackets.
  const auto section = FormSection(lines, u"Form1");
  ASSERT_EQ(section.size(), std::size(kExpected));
  for (std::size_t i = 0; i < section.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(section[i].component, kExpected[i].component);
    EXPECT_EQ(section[i].property, kExpected[i].property);
    EXPECT_EQ(section[i].value, kExpected[i].value);
  }
  EXPECT_TRUE(FormSection(lines, u"InputD").empty());
  // Form4's section ends at the next bracketed line, the second [Form1], so it holds one line.
  EXPECT_EQ(FormSection(lines, u"Form4").size(), 1u);
}

// A line that starts with "[" ends the section even with text after its closing bracket; without
// one, the section runs to the last line.
TEST(FormSection, EndsAtTheNextBracketOrTheEnd) {
  const QStringList lines = {"n",          "", "", "[RuleD]", "A.Caption=1", "[not a window]x",
                             "B.Caption=2"};
  EXPECT_EQ(FormSection(lines, u"RuleD").size(), 1u);
  const QStringList last = {"n", "", "", "[RuleD]", "A.Caption=1", "B.Caption=2"};
  EXPECT_EQ(FormSection(last, u"RuleD").size(), 2u);
}

}  // namespace
}  // namespace kest
