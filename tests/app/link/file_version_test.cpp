/*
 * Tests GetFileVersionText, DesktopExecProgram, GetFileDescription and DesktopEntryFolders. ELF
 * images are built byte by byte with Put and PutNote, written to a temporary folder and read back
 * by GetFileVersionText. Each note-less or malformed variant is the valid 64-bit image with one
 * field changed, and it must give an empty text. The desktop-entry tests write .desktop files into
 * folders under a scratch root, with "@" standing for a script named "my tool", and they check
 * which entry's Name is returned. DesktopEntryFolders runs under variables that ScopedEnvironment
 * sets and then restores.
 */
#include "app/link/file_version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

using Image = std::vector<unsigned char>;

// Puts a little-endian field of `size` bytes at `at`.
void Put(Image& image, std::size_t at, std::uint64_t value, std::size_t size) {
  // Example: Put(image, 60, 2, 2) stores 0x02 at 60 and 0x00 at 61. image.at throws
  // std::out_of_range if a field would run past the end, rather than writing beyond it.
  for (std::size_t i = 0; i < size; ++i) image.at(at + i) = (value >> (8 * i)) & 0xFF;
}

// The 36-byte version note at `at`: owner "KEST", type 1, version a.b.c.d.
void PutNote(Image& image, std::size_t at, std::uint32_t a, std::uint32_t b, std::uint32_t c,
             std::uint32_t d) {
  Put(image, at + 0, 5, 4);            // name size: "KEST" and its terminator
  Put(image, at + 4, 16, 4);           // descriptor size
  Put(image, at + 8, 1, 4);            // type: version
  Put(image, at + 12, 0x5453454B, 4);  // "KEST"; byte 16 is its terminator, 17..19 padding
  // The four 32-bit version parts follow 20 bytes of sizes, type and padded name, so the note ends
  // at at + 36.
  Put(image, at + 20, a, 4);           // major
  Put(image, at + 24, b, 4);           // minor
  Put(image, at + 28, c, 4);           // release
  Put(image, at + 32, d, 4);           // build
}

// A 64-bit ELF file of 232 bytes: header, the note at 64, two section headers at 104.
Image Elf64() {
  // Layout: a 64-byte header, the note at 64..100, four bytes of padding, then 64-byte section
  // headers at 104 and 168, ending at 232 = 104 + 2 * 64.
  Image image(232, 0);
  Put(image, 0, 0x464C457F, 4);  // magic 7F 'E' 'L' 'F'
  image[4] = 2;                  // class: 64-bit
  image[5] = 1;                  // data: little-endian
  image[6] = 1;                  // ident version
  Put(image, 16, 2, 2);          // type: executable
  Put(image, 18, 62, 2);         // machine: x86-64
  Put(image, 20, 1, 4);          // version
  Put(image, 40, 104, 8);        // section header table offset
  Put(image, 52, 64, 2);         // header size
  Put(image, 58, 64, 2);         // section header size
  Put(image, 60, 2, 2);          // section count
  PutNote(image, 64, 1, 2, 3, 4);
  // Section 0 at 104 is the null section; section 1 at 168 holds the note.
  Put(image, 168 + 4, 7, 4);    // type: notes
  Put(image, 168 + 8, 2, 8);    // flags: allocated
  Put(image, 168 + 24, 64, 8);  // offset
  Put(image, 168 + 32, 36, 8);  // size
  // The note's offset 64 is a multiple of this alignment. The "not aligned" case moves the offset
  // to 66 to break that.
  Put(image, 168 + 48, 4, 8);   // alignment
  return image;
}

// A 32-bit ELF file of 168 bytes: header, the note at 52, two section headers at 88.
Image Elf32() {
  // Layout: a 52-byte header, the note at 52..88, then 40-byte section headers at 88 and 128,
  // ending at 168 = 88 + 2 * 40.
  Image image(168, 0);
  Put(image, 0, 0x464C457F, 4);  // magic
  image[4] = 1;                  // class: 32-bit
  image[5] = 1;                  // data: little-endian
  image[6] = 1;                  // ident version
  Put(image, 16, 2, 2);          // type: executable
  Put(image, 18, 3, 2);          // machine: i386
  Put(image, 20, 1, 4);          // version
  Put(image, 32, 88, 4);         // section header table offset
  Put(image, 40, 52, 2);         // header size
  Put(image, 46, 40, 2);         // section header size
  Put(image, 48, 2, 2);          // section count
  // 70000 does not fit in 16 bits, so "5.6.70000.8" shows each part is read as a full 32-bit
  // field.
  PutNote(image, 52, 5, 6, 70000, 8);
  // Section 0 at 88 is the null section; section 1 at 128 holds the note.
  Put(image, 128 + 4, 7, 4);    // type: notes
  Put(image, 128 + 16, 52, 4);  // offset
  Put(image, 128 + 20, 36, 4);  // size
  Put(image, 128 + 32, 4, 4);   // alignment
  return image;
}

std::string WriteImage(const testing::TempFolder& folder, const Image& image, const char* name) {
  const fs::path path = folder / name;
  // Writes exactly image.size() bytes, zero bytes included.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  return path.string();
}

TEST(GetFileVersionText, ReadsTheNoteOfEitherClass) {
  const testing::TempFolder folder;
  EXPECT_EQ(GetFileVersionText(WriteImage(folder, Elf64(), "version64")), "1.2.3.4");
  EXPECT_EQ(GetFileVersionText(WriteImage(folder, Elf32(), "version32")), "5.6.70000.8");
}

TEST(GetFileVersionText, OurOwnProgramCarriesTheProjectVersion) {
  // /proc/self/exe is this test program, so this holds only when the program carries a note whose
  // text equals PYLO_VERSION_NOTE_TEXT.
  EXPECT_EQ(GetFileVersionText("/proc/self/exe"), PYLO_VERSION_NOTE_TEXT);
}

TEST(GetFileVersionText, EmptyWithoutTheNote) {
  const testing::TempFolder folder;
  // Each change keeps the file well formed but takes away the match. 64 + 15 is the last byte of
  // the owner "KEST", 64 + 8 is the note type, 60 is the section count and 168 + 4 is section 1's
  // type.
  const struct {
    const char* why;
    std::function<void(Image&)> change;
  } kCases[] = {
      {"another owner", [](Image& i) { i[64 + 15] = 'X'; }},
      {"another note type", [](Image& i) { Put(i, 64 + 8, 2, 4); }},
      {"no sections", [](Image& i) { Put(i, 60, 0, 2); }},
      {"the section holds no notes", [](Image& i) { Put(i, 168 + 4, 1, 4); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // Every case reuses one file name, and the ofstream in WriteImage truncates it, so nothing of
    // an earlier image remains.
    Image image = Elf64();
    c.change(image);
    EXPECT_EQ(GetFileVersionText(WriteImage(folder, image, "changed")), "");
  }
  // A system program is expected to carry no note of this owner.
  EXPECT_EQ(GetFileVersionText("/bin/true"), "");
}

TEST(GetFileVersionText, RefusesMalformedFiles) {
  const testing::TempFolder folder;
  // Section-table cases: at 40 is the table offset, and 112 + 2 * 64 = 240 passes the 232-byte
  // end, while 100 is not a multiple of 8. At 58 is the section header size, and 40 is the 32-bit
  // class's value. Section 1's offset, size and alignment are at 168 + 24, + 32 and + 48, and a
  // size of 200 from offset 64 reaches 264.
  const struct {
    const char* why;
    std::function<void(Image&)> change;
  } kCases[] = {
      {"not ELF", [](Image& i) { i[0] = 0; }},
      {"unknown class", [](Image& i) { i[4] = 3; }},
      {"big-endian", [](Image& i) { i[5] = 2; }},
      {"cut inside the header", [](Image& i) { i.resize(40); }},
      {"cut inside the section table", [](Image& i) { i.resize(200); }},
      {"section table past the end", [](Image& i) { Put(i, 40, 112, 8); }},
      {"section table not aligned", [](Image& i) { Put(i, 40, 100, 8); }},
      {"section header size not the class's", [](Image& i) { Put(i, 58, 40, 2); }},
      {"a section count beyond any program's", [](Image& i) { Put(i, 60, 60000, 2); }},
      {"note section past the end", [](Image& i) { Put(i, 168 + 32, 200, 8); }},
      {"note section starts past the end", [](Image& i) { Put(i, 168 + 24, 1000, 8); }},
      {"note section not aligned", [](Image& i) { Put(i, 168 + 24, 66, 8); }},
      {"alignment not a power of two", [](Image& i) { Put(i, 168 + 48, 3, 8); }},
      {"note name runs past its section", [](Image& i) { Put(i, 64, 100, 4); }},
      {"descriptor runs past its section", [](Image& i) { Put(i, 64 + 4, 1000, 4); }},
      {"our note with a short descriptor", [](Image& i) { Put(i, 64 + 4, 8, 4); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // The shortened images rely on that truncation too, since a leftover tail would undo the "cut"
    // cases.
    Image image = Elf64();
    c.change(image);
    EXPECT_EQ(GetFileVersionText(WriteImage(folder, image, "malformed")), "");
  }
  EXPECT_EQ(GetFileVersionText((folder / "no such file").string()), "");
  EXPECT_EQ(GetFileVersionText(folder.Path().string()), "");  // a folder
}

TEST(DesktopExecProgram, UnquotesTheFirstArgument) {
  // The first argument ends at a blank or tab unless it is quoted. Inside quotes a backslash
  // escapes only ", \, $ and ` and is kept before anything else, and %% becomes %. An open quote,
  // text right after a closing quote, or no argument at all gives nullopt.
  const struct {
    const char* exec;
    std::optional<std::string> program;
  } kCases[] = {
      {"firefox %u", "firefox"},
      {"  /usr/bin/tool --flag", "/usr/bin/tool"},
      {"\t/usr/bin/tool", "/usr/bin/tool"},
      {R"("/opt/my app/run" %f)", "/opt/my app/run"},
      {R"("/a \"q\" \\ \$ \` b")", R"(/a "q" \ $ ` b)"},
      {R"("C:\x")", R"(C:\x)"},  // a backslash before anything else stays
      {"100%%run", "100%run"},
      {R"("unterminated)", std::nullopt},
      {R"("a"b)", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(DesktopExecProgram(c.exec), c.program);
  }
}

class GetFileDescriptionTest : public ::testing::Test {
 protected:
  // The program's file name holds a blank, so entries have to quote it or use its full path.
  void SetUp() override {
    root_ = scratch_.Path();
    fs::create_directories(root_ / "bin");
    program_ = (root_ / "bin" / "my tool").string();
    std::ofstream(program_) << "#!/bin/sh\n";
  }
  // A folder of desktop entries; "@" in a text stands for the program's path.
  std::string Folder(const char* name, std::vector<std::pair<std::string, std::string>> files) {
    const fs::path folder = root_ / name;
    fs::remove_all(folder);
    for (auto& [file, text] : files) {
      for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@'))
        text.replace(at, 1, program_);
      fs::create_directories((folder / file).parent_path());
      std::ofstream(folder / file) << text;
    }
    return folder.string();
  }

  testing::TempFolder scratch_;
  fs::path root_;
  std::string program_;
};

TEST_F(GetFileDescriptionTest, TheNameOfTheEntryThatStartsTheFile) {
  // Only Name and Exec or TryExec inside a [Desktop Entry] group count. An escaped \s in an
  // unquoted Exec splits the argument, so "my" fails to match. Hidden=true drops the entry, and
  // Name[de] is passed over for the plain Name.
  const struct {
    const char* why;
    const char* entry;
    const char* description;
  } kCases[] = {
      {"Exec by file name", "[Desktop Entry]\nName=Tool\nExec=\"my tool\" %F\n", "Tool"},
      {"Exec by quoted path", "[Desktop Entry]\nName=Tool\nExec=\"@\"\n", "Tool"},
      {"TryExec alone", "[Desktop Entry]\nName=Tool\nTryExec=\"@\"\nExec=sh -c x\n", "Tool"},
      {"an escaped blank splits an unquoted Exec", "[Desktop Entry]\nName=Tool\nExec=my\\stool\n",
       ""},
      {"blanks around =", "[Desktop Entry]\nName = Tool\nExec = \"my tool\"\n", "Tool"},
      {"CR LF lines", "[Desktop Entry]\r\nName=Tool\r\nExec=\"my tool\"\r\n", "Tool"},
      {"another program", "[Desktop Entry]\nName=Other\nExec=other\n", ""},
      {"a hidden entry", "[Desktop Entry]\nName=Tool\nExec=\"my tool\"\nHidden=true\n", ""},
      {"keys of another group", "[Desktop Action x]\nName=Tool\nExec=\"my tool\"\n", ""},
      {"a localised name is not the name",
       "[Desktop Entry]\nName[de]=Werkzeug\nName=Tool\nExec=\"my tool\"\n", "Tool"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const std::string folder = Folder("applications", {{"tool.desktop", c.entry}});
    EXPECT_EQ(GetFileDescription(program_, {folder}), c.description);
  }
}

TEST_F(GetFileDescriptionTest, ValueEscapesAreUndone) {
  const std::string folder = Folder(
      "applications", {{"tool.desktop", "[Desktop Entry]\nName=\\sMy\\tTool\\\\\nExec=\"@\"\n"}});
  EXPECT_EQ(GetFileDescription(program_, {folder}), " My\tTool\\");
}

TEST_F(GetFileDescriptionTest, EarlierFoldersAndSubfoldersCount) {
  const std::string user =
      Folder("user", {{"vendor/tool.desktop", "[Desktop Entry]\nName=Mine\nExec=\"my tool\"\n"}});
  const std::string system =
      Folder("system", {{"vendor-tool.desktop", "[Desktop Entry]\nName=System\nExec=\"my tool\"\n"},
                        {"zzz.desktop", "[Desktop Entry]\nName=Later\nExec=\"my tool\"\n"}});
  // "Mine" comes from the earlier folder even though its entry sits in a subfolder.
  EXPECT_EQ(GetFileDescription(program_, {user, system}), "Mine");
  // The user's entry of the same id hides the system's one even when it is hidden itself.
  const std::string hiding = Folder(
      "hiding", {{"vendor-tool.desktop", "[Desktop Entry]\nName=Mine\nExec=x\nHidden=true\n"}});
  // With vendor-tool.desktop shadowed by the hidden entry, the next match is zzz.desktop in the
  // system folder.
  EXPECT_EQ(GetFileDescription(program_, {hiding, system}), "Later");
}

TEST_F(GetFileDescriptionTest, EmptyWhenTheFileIsMissing) {
  const std::string folder =
      Folder("applications", {{"gone.desktop", "[Desktop Entry]\nName=Gone\nExec=gone\n"}});
  // The program path names no file, so even a matching Exec=gone gives no name.
  EXPECT_EQ(GetFileDescription((root_ / "bin" / "gone").string(), {folder}), "");
  EXPECT_EQ(GetFileDescription(program_, {(root_ / "no folder").string()}), "");
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  // Saves the value from before this call, and a null value unsets the variable.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Restoring in reverse order means a variable Set twice ends with the value it had before the
  // first Set.
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1)
                 : ::unsetenv(it->first.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DesktopEntryFolders, FollowTheBaseDirectoryVariables) {
  ScopedEnvironment environment;
  environment.Set("HOME", "/home/someone");
  environment.Set("XDG_DATA_HOME", "/data/home/");
  // Relative entries such as relative/two are skipped, and a trailing slash on /data/home/ or
  // /three/ gives no doubled slash.
  environment.Set("XDG_DATA_DIRS", "/one:relative/two:/three/");
  EXPECT_EQ(DesktopEntryFolders(),
            (std::vector<std::string>{"/data/home/applications", "/one/applications",
                                      "/three/applications"}));
  // A relative XDG_DATA_HOME falls back to HOME/.local/share, and an unset XDG_DATA_DIRS falls
  // back to /usr/local/share and /usr/share.
  environment.Set("XDG_DATA_HOME", "relative");
  environment.Set("XDG_DATA_DIRS", nullptr);
  EXPECT_EQ(DesktopEntryFolders(),
            (std::vector<std::string>{"/home/someone/.local/share/applications",
                                      "/usr/local/share/applications", "/usr/share/applications"}));
}

}  // namespace
}  // namespace kest
