/*
 * Tests the loading of kest.lng from the folder named by KEST_HOME. Each test gets a fresh
 * temporary folder, and SetUp points KEST_HOME at it and resets the current language to 0.
 * ProgramLanguage is shared by the whole process, so TearDown unloads it and resets the setting
 * before removing the folder, which keeps one test's language from reaching the next.
 */
#include "app/lang/language_file_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/lang/language.h"
#include "app/lang/language_file.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A program folder of its own, named by KEST_HOME as packaged installs and tests do.
class LanguageFileLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kest_lang_XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the made folder's name.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ::setenv("KEST_HOME", folder_.c_str(), 1);
    ProgramLanguage().SetCurrentLanguage(0);
  }
  void TearDown() override {
    ::unsetenv("KEST_HOME");
    ProgramLanguage().Load(std::nullopt, {});
    ProgramLanguage().SetCurrentLanguage(0);
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  void Write(const std::string& bytes) const {
    std::ofstream(folder_ / "kest.lng", std::ios::binary) << bytes;
  }

  fs::path folder_;
};

TEST_F(LanguageFileLoaderTest, PathIsBesideTheProgram) {
  EXPECT_EQ(LanguageFilePath(), (folder_ / "kest.lng").string());
}

TEST_F(LanguageFileLoaderTest, LoadsTheFileAndTheSetting) {
  // UTF-16 LE: the mark FF FE, then "En|De" CR LF "[Other]" LF "OK=Fine".
  Write(
      "\xFF\xFE"
      "E\0n\0|\0D\0e\0\r\0\n\0[\0O\0t\0h\0e\0r\0]\0\n\0O\0K\0=\0F\0i\0n\0e\0"s);
  // Stores the setting 1 and loads the file: the first line gives the names, and the "OK=Fine"
  // line gives the translation.
  ASSERT_TRUE(LoadLanguageFile(1));
  EXPECT_EQ(LanguageNames(), (QStringList{"En", "De"}));
  EXPECT_EQ(ProgramLanguage().CurrentLanguage(), 1);
  EXPECT_EQ(TranslateText("OK"), "Fine");
}

TEST_F(LanguageFileLoaderTest, NoUsableFileIsNoFile) {
  const struct {
    const char* why;
    void (*make)(const fs::path& file);
  } kCases[] = {
      {"missing", [](const fs::path&) {}},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
      {"a FIFO, which must not block", [](const fs::path& file) { ::mkfifo(file.c_str(), 0600); }},
      {"unreadable encoding",
       [](const fs::path& file) { std::ofstream(file, std::ios::binary) << "\xFF\xFE\x41"; }},
      {"too large",
       [](const fs::path& file) {
         // One byte past the limit, which ReadsExactlyTheBytes shows is still accepted at exactly
         // that size.
         std::ofstream(file, std::ios::binary) << std::string(kMaxLanguageFileBytes + 1, 'a');
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const fs::path file = folder_ / "kest.lng";
    fs::remove_all(file);
    c.make(file);
    // An empty parse still counts as a loaded language, so Loaded() turning false afterwards
    // proves that a failed load drops the language loaded before it.
    ProgramLanguage().Load(ParseLanguageFile(std::vector<std::byte>{}), {});
    EXPECT_FALSE(LoadLanguageFile(2));
    EXPECT_FALSE(ProgramLanguage().Loaded());
    EXPECT_TRUE(LanguageNames().isEmpty());
    // The setting is read before the file is looked for.
    EXPECT_EQ(ProgramLanguage().CurrentLanguage(), 2);
    EXPECT_EQ(TranslateText("OK"), "OK");
  }
}

TEST_F(LanguageFileLoaderTest, ReadsExactlyTheBytes) {
  // Holds a NUL, a 0xFF byte and a CR LF, and runs past 64 KiB, so the read must keep every byte
  // unchanged and not stop early.
  const std::string bytes = std::string("a\0\xFF\r\n", 5) + std::string(70000, 'z');
  Write(bytes);
  const auto read = ReadLanguageFile(LanguageFilePath());
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), bytes.size());
  EXPECT_TRUE(std::equal(read->begin(), read->end(), bytes.begin(),
                         [](std::byte a, char b) { return a == static_cast<std::byte>(b); }));
  // A file of exactly kMaxLanguageFileBytes is still read.
  Write(std::string(kMaxLanguageFileBytes, 'a'));
  EXPECT_TRUE(ReadLanguageFile(LanguageFilePath()).has_value());
}

}  // namespace
}  // namespace kest
