/*
 * Tests how a language file is parsed from bytes and loaded into a Language, how the setting picks
 * the current language, and how TranslateText looks up the [Other] section. Each test builds a
 * Language, loads a parsed file or none, optionally sets the current language, then reads names or
 * translations. The last test covers the one program-wide instance behind the free functions.
 */
#include "app/lang/language.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kest {
namespace {

// Turns each char into one byte, so UTF-8 literals reach the parser unchanged. On a parse failure
// it records a test failure and returns an empty LanguageFile, so the test can still run to its
// end.
LanguageFile FileOf(std::string_view text) {
  std::vector<std::byte> bytes;
  for (const char c : text) bytes.push_back(static_cast<std::byte>(c));
  auto file = ParseLanguageFile(bytes);
  EXPECT_TRUE(file.has_value());
  return file.value_or(LanguageFile{});
}

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Line one names the languages, split at |, and two blank lines follow before the sections. Keys
// in [Other] keep their trailing blanks. "协议" appears twice, and "Seps=||" yields empty pieces.
constexpr std::string_view kFile =
    "中文|English|Deutsch\r\n"
    "\r\n"
    "\r\n"
    "[Form1]\r\n"
    "Caption=主窗口|Main|Haupt\r\n"
    "[Other]\r\n"
    "许可 =Allow \r\n"
    "拦截 =Block|Sperren\r\n"
    "提示=Hint|Hinweis|Indice\r\n"
    "Empty=\r\n"
    "协议=First|Erste\r\n"
    "协议=Second|Zweite\r\n"
    "Seps=||\r\n";

// Every case runs both with and without a file. The setting is taken only when it lies in 1..30,
// whatever the file, and Loaded() reports only whether a file was given.
TEST(LanguageLoad, SettingLangSelectsOneToThirty) {
  const struct {
    const char* why;
    int before;
    std::optional<int> setting;
    int after;
  } kCases[] = {
      {"no setting", 0, {}, 0},
      {"lowest", 0, 1, 1},
      {"highest", 0, 30, 30},
      {"above the range is ignored", 0, 31, 0},
      {"zero is ignored", 4, 0, 4},
      {"negative is ignored", 2, -1, 2},
      {"ignored values keep what was there", 5, 99, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    for (const bool withFile : {true, false}) {
      Language language;
      language.SetCurrentLanguage(c.before);
      language.Load(withFile ? std::optional(FileOf(kFile)) : std::nullopt, c.setting);
      EXPECT_EQ(language.CurrentLanguage(), c.after);
      EXPECT_EQ(language.Loaded(), withFile);
    }
  }
}

TEST(LanguageLoad, NamesComeFromLineOne) {
  Language language;
  EXPECT_TRUE(language.Names().isEmpty());
  language.Load(FileOf(kFile), {});
  EXPECT_EQ(language.Names(), (QStringList{Q("中文"), "English", "Deutsch"}));
  language.Load(std::nullopt, {});
  EXPECT_TRUE(language.Names().isEmpty());
  EXPECT_TRUE(language.Lines().isEmpty());
}

// Language n takes the n-th piece of the value; a language past the last piece takes the last one.
// For example "拦截 =Block|Sperren" gives "Block" for 1 and "Sperren" for 2, and "提示" with three
// pieces gives "Indice" for 30. Language 0 and negative languages return the text as it was given.
TEST(TranslateText, Cases) {
  const struct {
    const char* why;
    int language;
    const char* text;
    const char* result;
  } kCases[] = {
      {"language 0 is built in", 0, "许可 ", "许可 "},
      {"trailing blank kept on both sides", 1, "许可 ", "Allow "},
      {"fewer pieces: the last one", 2, "许可 ", "Allow "},
      {"the blank is part of the name", 1, "许可", "许可"},
      {"piece for language 2", 2, "拦截 ", "Sperren"},
      {"piece for language 3", 3, "提示", "Indice"},
      {"far beyond: the last piece", 30, "提示", "Indice"},
      {"an empty value gives the text", 1, "Empty", "Empty"},
      {"the first matching line wins", 2, "协议", "Erste"},
      {"an empty piece is a translation", 1, "Seps", ""},
      {"unknown text", 1, "未知", "未知"},
      {"a negative language takes no piece", -3, "拦截 ", "拦截 "},
      {"window lines are no message texts", 1, "Caption", "Caption"},
  };
  Language language;
  language.Load(FileOf(kFile), {});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    language.SetCurrentLanguage(c.language);
    EXPECT_EQ(language.TranslateText(Q(c.text)), Q(c.result));
  }
}

// The file has a single name and loads with setting 2, which selects "Gut" when the key is matched
// without regard to letter case.
TEST(TranslateText, IgnoresLetterCaseOfNames) {
  Language language;
  language.Load(FileOf("n\n\n\n[Other]\nOK=Fine|Gut\n"), 2);
  EXPECT_EQ(language.TranslateText("ok"), "Gut");
  EXPECT_EQ(language.TranslateText("Ok"), "Gut");
}

TEST(TranslateText, WithoutAFileGivesTheText) {
  Language language;
  language.Load(std::nullopt, 1);
  EXPECT_EQ(language.TranslateText(Q("许可 ")), Q("许可 "));
}

// An OK line exists only in [Form1], and message texts are looked up only in [Other].
TEST(TranslateText, WithoutAnOtherSectionGivesTheText) {
  Language language;
  language.Load(FileOf("a|b\n\n\n[Form1]\nOK=x|y\n"), 1);
  EXPECT_EQ(language.TranslateText("OK"), "OK");
}

// ProgramLanguage returns the same object on every call, and the free TranslateText and
// LanguageNames read from it. The test unloads it and sets language 0 again, so later tests find
// the default state.
TEST(ProgramLanguage, IsSharedByTheFreeFunctions) {
  Language& program = ProgramLanguage();
  EXPECT_EQ(&program, &ProgramLanguage());
  program.Load(FileOf(kFile), 1);
  EXPECT_EQ(TranslateText(Q("拦截 ")), "Block");
  EXPECT_EQ(&LanguageNames(), &program.Names());
  EXPECT_EQ(LanguageNames().size(), 3);
  program.Load(std::nullopt, {});
  program.SetCurrentLanguage(0);
}

}  // namespace
}  // namespace kest
