/*
 * Tests the settings stores: IniSettingsStore reads a forgiving INI-style file and rewrites it in
 * full on each write, FormatSettings lays out that file, and MemorySettingsStore follows the same
 * key and name rules without a file. Values are found by key and name, both matched regardless of
 * case, and read as integer or text with a fallback. Writes pass through a WriteCall, which the
 * tests replace to force short or failing writes.
 */
#include "app/link/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

// Every written file starts with this line.
constexpr char kHeader[] = "; Settings of the desktop program, written by it at every change.\n";

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = (folder_ / "kest.ini").string(); }
  void WriteFile(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string ReadFile() const {
    std::ifstream file(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  testing::TempFolder folder_;
  std::string path_;
};

// A byte order mark is skipped, ; and # start comments, and blanks around names and values are
// dropped. A quoted value that is unclosed, uses an unknown escape or has text after its closing
// quote is refused outright, and a number too large for an integer reads as text.
TEST_F(SettingsFileTest, ReadsAHandWrittenFile) {
  WriteFile(
      "\xEF\xBB\xBF; a comment after the byte order mark\n"
      "# another comment\n"
      "Level=3\n"
      "  Sound = 0  \n"
      "form=\"quotes \\\" backslash \\\\ newline \\n tab \\t byte \\x01\"\n"
      "bare=hello world\n"
      "Neg=-12\n"
      "Big=99999999999999999999\n"
      "broken=\"never closed\n"
      "badescape=\"\\q\"\n"
      "junk=\"text\" after\n"
      "=5\n"
      "no equals sign\n"
      "\"quoted name\"=7\n"
      "LEVEL=4\n"
      "\n"
      "[Sub\\Key]\n"
      "Lang=2\n"
      "[bad section\n"
      "Lost=1\n"
      "[\\Other\\]\r\n"
      "Name=\"x\"\r\n");
  const IniSettingsStore store(path_);
  // Section names match regardless of case and of outer backslashes; lines under a header with no
  // closing bracket are dropped, not filed under the root key.
  const struct {
    const char* why;
    const char* key;
    const char* name;
    std::int64_t integer;  // -1: not an integer
    const char* text;      // "-": not a text
  } kCases[] = {
      {"names ignore case; the later line wins", "", "level", 4, "-"},
      {"blanks around the name and value", "", "Sound", 0, "-"},
      {"escapes of a quoted text", "", "form", -1,
       "quotes \" backslash \\ newline \n tab \t byte \x01"},
      {"a bare text", "", "bare", -1, "hello world"},
      {"a negative integer", "", "Neg", -12, "-"},
      {"too large for an integer: a text", "", "Big", -1, "99999999999999999999"},
      {"a quoted name", "", "quoted name", 7, "-"},
      {"an unclosed quote is refused", "", "broken", -1, "-"},
      {"an unknown escape is refused", "", "badescape", -1, "-"},
      {"text after the quote is refused", "", "junk", -1, "-"},
      {"a subkey, named in any case and with its backslashes", "\\sub\\KEY\\", "Lang", 2, "-"},
      {"values under a broken section header are dropped", "Sub\\Key", "Lost", -1, "-"},
      {"...and do not fall into the key itself", "", "Lost", -1, "-"},
      {"CR LF lines and a header with backslashes", "Other", "Name", -1, "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(store.ReadInteger(c.key, c.name, -1), c.integer);
    EXPECT_EQ(store.ReadString(c.key, c.name, "-"), c.text);
  }
}

// Root values come first, then a blank line and each section; texts are always quoted and integers
// bare, control bytes and DEL become \x escapes while UTF-8 bytes stay raw, and a name with a
// blank is quoted. Both spellings of Sub\Key land in one section.
TEST(FormatSettings, WritesTheFileLayout) {
  MemorySettingsStore store;
  store.WriteString("Sub\\Key\\", "odd name", "");
  store.WriteInteger("", "Level", 2);
  store.WriteString("", "Server", "a \"b\"\n\x01\x7F\xE4\xB8\xAD");
  store.WriteInteger("\\Sub\\Key", "Lang", -3);
  EXPECT_EQ(FormatSettings(store.Table()),
            std::string(kHeader) +
                "Level=2\n"
                "Server=\"a \\\"b\\\"\\n\\x01\\x7F\xE4\xB8\xAD\"\n"  // UTF-8 stays as it is
                "\n"
                "[Sub\\Key]\n"
                "Lang=-3\n"
                "\"odd name\"=\"\"\n");
}

// A second write under another spelling of the same name updates the value but keeps the first
// spelling in the file.
TEST_F(SettingsFileTest, EveryWriteIsInTheFileAtOnce) {
  IniSettingsStore store(path_);
  EXPECT_EQ(store.ReadInteger("", "Lang", 0), 0);
  ASSERT_TRUE(store.WriteInteger("", "LANG", 3));
  EXPECT_EQ(ReadFile(), std::string(kHeader) + "LANG=3\n");
  // Another spelling is the same value: the first spelling stays in the file.
  ASSERT_TRUE(store.WriteInteger("", "Lang", 4));
  EXPECT_EQ(ReadFile(), std::string(kHeader) + "LANG=4\n");
  EXPECT_EQ(IniSettingsStore(path_).ReadInteger("", "lang", 0), 4);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"kest.ini"});
}

// A value stored as one type reads as the fallback when asked for as the other.
TEST_F(SettingsFileTest, TheOtherTypeReadsAsTheFallback) {
  IniSettingsStore store(path_);
  store.WriteString("", "Level", "high");
  store.WriteInteger("", "Server", 5);
  EXPECT_EQ(store.ReadInteger("", "Level", 2), 2);
  EXPECT_EQ(store.ReadString("", "Server", "fallback"), "fallback");
}

TEST_F(SettingsFileTest, TextsAndNamesSurviveTheFile) {
  const std::string kTexts[] = {
      "",
      "two\nlines",
      "\r\n",
      "\"quoted\"",
      "back\\slash",
      " blanks at both ends ",
      "=[]; # marks",
      std::string("nul\0inside", 10),
      "\x01\x1F\x7F\x80\xFF",
      "澄岚防火墙",
  };
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    {
      IniSettingsStore store(path_);
      ASSERT_TRUE(store.WriteString("", "Value", text));
      ASSERT_TRUE(store.WriteInteger(text, text, 42));  // as a key and a value name too
    }
    const IniSettingsStore reread(path_);
    EXPECT_EQ(reread.ReadString("", "Value", "missing"), text);
    EXPECT_EQ(reread.ReadInteger(text, text, -1), 42);
  }
}

// A linear congruential generator gives the same 4096 bytes on every run; the garbage lines are
// skipped and the later Level line is still read.
TEST_F(SettingsFileTest, BinaryOrHugeFilesDoNotBreakIt) {
  std::string garbage;
  std::uint32_t state = 12345;
  for (int i = 0; i < 4096; ++i) {
    state = state * 1103515245 + 12345;
    garbage += static_cast<char>(state >> 24);
  }
  WriteFile(garbage + "\nLevel=3\n");
  EXPECT_EQ(IniSettingsStore(path_).ReadInteger("", "Level", -1), 3);
  // Far too large for a settings file: not read at all.
  WriteFile("Level=3\n" + std::string(1 << 20, ';'));
  EXPECT_EQ(IniSettingsStore(path_).ReadInteger("", "Level", -1), -1);
}

// Lets `budget` bytes through, then fails as a full disk does.
WriteCall FailAfter(std::size_t budget) {
  // The budget sits behind a shared_ptr so every copy of the returned WriteCall draws on one
  // count; until it is spent a call may write fewer bytes than asked, and afterwards each call
  // fails with ENOSPC.
  auto left = std::make_shared<std::size_t>(budget);
  return [left](int fd, const void* data, std::size_t size) -> ssize_t {
    if (*left == 0) {
      errno = ENOSPC;
      return -1;
    }
    const std::size_t n = std::min(size, *left);
    *left -= n;
    return ::write(fd, data, n);
  };
}

TEST_F(SettingsFileTest, AFailedSaveKeepsTheOldFile) {
  ASSERT_TRUE(IniSettingsStore(path_).WriteInteger("", "Level", 1));
  const std::string before = ReadFile();
  // Ten bytes do not cover the header line, so this save fails partway through.
  IniSettingsStore failing(path_, FailAfter(10));
  EXPECT_FALSE(failing.WriteInteger("", "Level", 2));
  EXPECT_EQ(ReadFile(), before);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"kest.ini"});  // no temporary file left
  EXPECT_EQ(failing.ReadInteger("", "Level", 0), 2);               // still in effect for this run
}

// Each call writes at most three bytes, so the store has to keep writing until the whole file is
// out.
TEST_F(SettingsFileTest, ShortWritesAreCompleted) {
  const WriteCall threeAtATime = [](int fd, const void* data, std::size_t size) {
    return ::write(fd, data, std::min<std::size_t>(size, 3));
  };
  IniSettingsStore store(path_, threeAtATime);
  ASSERT_TRUE(store.WriteString("", "Server", "update.example.org"));
  EXPECT_EQ(ReadFile(), std::string(kHeader) + "Server=\"update.example.org\"\n");
}

TEST_F(SettingsFileTest, SaveKeepsThePermissionsAndNeedsItsFolder) {
  WriteFile("old");
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(path_, "new"));
  EXPECT_EQ(ReadFile(), "new");
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_FALSE(WriteFileAtomically((folder_ / "missing" / "kest.ini").string(), "new"));
}

// As in the file store, names ignore case and a trailing backslash on the key makes no difference.
TEST(MemorySettingsStore, ReadsWhatWasWritten) {
  MemorySettingsStore store;
  EXPECT_EQ(store.ReadInteger("", "Level", 2), 2);
  EXPECT_TRUE(store.WriteInteger("", "Level", 0));
  EXPECT_TRUE(store.WriteString("Rules", "Path", "/tmp"));
  EXPECT_EQ(store.ReadInteger("", "LEVEL", 2), 0);
  EXPECT_EQ(store.ReadString("rules\\", "path", ""), "/tmp");
}

}  // namespace
}  // namespace kest
