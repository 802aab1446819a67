/*
 * Runs whole online updates against a server held in a map and a temporary install folder. The
 * fixture's Run routes the report callbacks into member fields and answers fetches from server_,
 * so each test sets up files and a description, runs, and inspects messages, progress, backups and
 * installed bytes. A successful run also keeps each download and the description as Update.ini
 * under "update/". The refusal cases check that a failed run changes no installed file. The
 * stamp-text and digest helpers are tested on their own at the end.
 */
#include "app/tools/update_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "app/tools/update_files.h"
#include "tests/app/tools/update_fixtures.h"
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

using testing::Md5;
using testing::OleDate;
using testing::ReadBytes;
using testing::Section;
using testing::Stamped;
using testing::TempFolder;
using testing::WriteBytes;

// Its stamp reads as kNewStamp, so a section naming kNewStamp with its digest counts as current.
const QByteArray kNewProgram = Stamped("new program", OleDate(QDate(2007, 5, 9), QTime(8, 5, 3)));
const QByteArray kOldProgram = Stamped("old program", OleDate(QDate(2006, 1, 2)));
// The rules carry no stamp; their sections give no datetime, so only the digest decides.
const QByteArray kNewRules = "new packet rules";
const QByteArray kOldRules = "old packet rules";
constexpr char kNewStamp[] = "2007-05-09 08:05:03";
constexpr char kEnd[] = "[end]\r\n";

// A run against a server that answers from a table of paths; what it says is kept.
class UpdateRunTest : public ::testing::Test {
 protected:
  // busyChanges_ counts +1 for each busy report and -1 for each idle one, so a run that restores
  // every cursor leaves it at 0.
  UpdateEnd Run(bool updatePacketRules = false) {
    UpdateSetup setup{folder_.Folder(), updatePacketRules};
    UpdateReport report;
    report.message = [this](const QString& line) { messages_.push_back(line.toStdString()); };
    report.progress = [this](int position) { progress_ = position; };
    report.downloading = [this](bool busy) { busyChanges_ += busy ? 1 : -1; };
    report.note = [this](const std::string& why) { notes_.push_back(why); };
    // Every requested path is recorded in order. A path absent from server_ yields a failed
    // Fetched carrying "404".
    const UpdateFetch fetch = [this](const std::string& path) {
      fetched_.push_back(path);
      const auto found = server_.find(path);
      if (found == server_.end()) return Fetched{false, {}, "404"};
      return Fetched{true, found->second, {}};
    };
    return RunUpdate(setup, fetch, report);
  }
  // The description lives at "/update/fw/update.htm", and ServeFile puts each file beside it under
  // its section name.
  void Serve(const std::string& description) {
    server_["/update/fw/update.htm"] = QByteArray::fromStdString(description);
  }
  void ServeFile(const std::string& name, const QByteArray& bytes) {
    server_["/update/fw/" + name] = bytes;
  }
  std::string Last() const { return messages_.empty() ? std::string() : messages_.back(); }
  QByteArray Installed(const std::string& name) const { return ReadBytes(folder_ / name); }

  TempFolder folder_;
  std::map<std::string, QByteArray> server_;
  std::vector<std::string> messages_;
  std::vector<std::string> fetched_;
  std::vector<std::string> notes_;
  int progress_ = 0;
  int busyChanges_ = 0;
};

TEST_F(UpdateRunTest, ReplacesAChangedFileKeepingABackup) {
  WriteBytes(folder_ / "kest.exe", kOldProgram);
  ::chmod(folder_.File("kest.exe").c_str(), 0755);
  Serve(Section("kest.exe.htm", kNewStamp, Md5(kNewProgram)) + kEnd);
  ServeFile("kest.exe.htm", kNewProgram);

  EXPECT_EQ(Run(), UpdateEnd::kCompleted);
  EXPECT_EQ(messages_,
            (std::vector<std::string>{"* 获取升级信息", "* 比较文件", "正在下载升级文件 kest.exe",
                                      "正在替换文件 kest.exe", "* 升级完成"}));
  EXPECT_EQ(Installed("kest.exe"), kNewProgram);
  EXPECT_EQ(Installed("kest.exe.000"), kOldProgram);
  // The download is kept under "update/" by its section name, and the served description is saved
  // as Update.ini.
  EXPECT_EQ(ReadBytes(folder_ / "update" / "kest.exe.htm"), kNewProgram);
  EXPECT_EQ(ReadBytes(folder_ / "update" / "Update.ini").toStdString(),
            Section("kest.exe.htm", kNewStamp, Md5(kNewProgram)) + kEnd);
  struct stat info {};
  ASSERT_EQ(::stat(folder_.File("kest.exe").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u) << "an executable keeps its run bits";
  EXPECT_EQ(progress_, 100) << "10 + 50 + 50, clamped";
  EXPECT_EQ(busyChanges_, 0) << "every busy cursor is taken back";
}

TEST_F(UpdateRunTest, BackupNumbers) {
  WriteBytes(folder_ / "kest.exe", kOldProgram);
  // A backup that cannot be deleted (a folder here) moves on to the next number; a file is
  // deleted and its name reused.
  std::filesystem::create_directories(folder_ / "kest.exe.000" / "inside");
  WriteBytes(folder_ / "kest.exe.001", "older backup");
  Serve(Section("kest.exe.htm", kNewStamp, Md5(kNewProgram)) + kEnd);
  ServeFile("kest.exe.htm", kNewProgram);

  EXPECT_EQ(Run(), UpdateEnd::kCompleted);
  // ".000" is a folder and cannot be deleted, so numbering moves to ".001". Its "older backup" is
  // deleted and the old program takes the name, and the search stops before ".002".
  EXPECT_EQ(Installed("kest.exe.001"), kOldProgram);
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "kest.exe.000"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "kest.exe.002"));
  // The number is written as at least three upper-case hex digits: 0x1234 gives "a.1234" and 10
  // gives "a.00A".
  EXPECT_EQ(BackupName("a", 0x1234), "a.1234");
  EXPECT_EQ(BackupName("a", 10), "a.00A");
}

TEST_F(UpdateRunTest, InstallsAMissingFileWithoutBackup) {
  Serve(Section("tool", "", Md5(kNewRules)) + kEnd);
  ServeFile("tool", kNewRules);
  EXPECT_EQ(Run(), UpdateEnd::kCompleted);
  EXPECT_EQ(Installed("tool"), kNewRules);
  // With no installed file there is nothing to back up.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "tool.000"));
}

TEST_F(UpdateRunTest, CurrentFilesNeedNothing) {
  WriteBytes(folder_ / "kest.exe", kNewProgram);
  Serve(Section("kest.exe.htm", kNewStamp, Md5(kNewProgram)) + kEnd);
  EXPECT_EQ(Run(), UpdateEnd::kUpToDate);
  EXPECT_EQ(Last(), "* 已经是最新版本");
  EXPECT_EQ(progress_, 100);
  // When every file is current, only the description is fetched.
  EXPECT_EQ(fetched_.size(), 1u);
}

TEST_F(UpdateRunTest, TheLastSectionIsNeverProcessed) {
  // Every other description ends with kEnd, so that the real sections are not the last one.
  Serve(Section("tool", "", Md5(kNewRules)));
  EXPECT_EQ(Run(), UpdateEnd::kUpToDate);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "tool"));
}

TEST_F(UpdateRunTest, StampsCompareAsExactText) {
  // "2007-5-9" never equals a stamp, which always has two-digit month and day.
  WriteBytes(folder_ / "kest.exe", Stamped("x", OleDate(QDate(2007, 5, 9))));
  Serve(Section("kest.exe.htm", "2007-5-9", Md5(kNewProgram)) + kEnd);
  ServeFile("kest.exe.htm", kNewProgram);
  EXPECT_EQ(Run(), UpdateEnd::kCompleted);
  // The backup still holds the old stamp, which shows the file was replaced even though its day
  // equals the served "2007-5-9".
  EXPECT_EQ(FileStampText(folder_.File("kest.exe.000")), "2007-05-09");
}

TEST_F(UpdateRunTest, PacketRulesOnlyWhenTheBoxIsOn) {
  WriteBytes(folder_ / "rulep.dat", kOldRules);
  Serve(Section("rulep.dat.htm", "", Md5(kNewRules)) + kEnd);
  ServeFile("rulep.dat.htm", kNewRules);
  // With the box off, an existing rulep.dat is left alone even though its digest differs.
  EXPECT_EQ(Run(false), UpdateEnd::kUpToDate);
  EXPECT_EQ(Installed("rulep.dat"), kOldRules);

  EXPECT_EQ(Run(true), UpdateEnd::kCompleted);
  EXPECT_EQ(Installed("rulep.dat"), kNewRules);
  EXPECT_EQ(Installed("rulep.dat.000"), kOldRules);
  // Its digest now matches: nothing more to do.
  EXPECT_EQ(Run(true), UpdateEnd::kUpToDate);
}

TEST_F(UpdateRunTest, AMissingPacketRuleFileIsInstalledWithTheBoxOff) {
  Serve(Section("rulep.dat.htm", "", Md5(kNewRules)) + kEnd);
  ServeFile("rulep.dat.htm", kNewRules);
  // The box only holds back a rules file that already exists.
  EXPECT_EQ(Run(false), UpdateEnd::kCompleted);
  EXPECT_EQ(Installed("rulep.dat"), kNewRules);
}

// Each refusal ends the run with its message and leaves the installed files as they were.
struct Refusal {
  // name becomes the test's suffix, and an empty description means update.htm is not served at
  // all.
  const char* name;
  std::string description;
  std::map<std::string, QByteArray> files;
  const char* message;
};

class UpdateRefusalTest : public UpdateRunTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UpdateRefusalTest, ChangesNoFile) {
  WriteBytes(folder_ / "kest.exe", kOldProgram);
  WriteBytes(folder_ / "kest.ini", "settings");
  if (!GetParam().description.empty()) Serve(GetParam().description);
  for (const auto& [name, bytes] : GetParam().files) ServeFile(name, bytes);

  // A refusal may end in any state except completion.
  EXPECT_NE(Run(), UpdateEnd::kCompleted);
  EXPECT_EQ(Last(), GetParam().message);
  EXPECT_EQ(Installed("kest.exe"), kOldProgram);
  EXPECT_EQ(Installed("kest.ini"), "settings");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "kest.exe.000"));
  EXPECT_FALSE(notes_.empty()) << "the run log is told why";
  // The "update/" folder exists even after a refusal.
  EXPECT_EQ(folder_.Names().size(), 3u) << "kest.exe, kest.ini and update/ only";
}

// The upper-case case shows that digests compare as exact lower-case text. The last case shows
// that every name is checked before anything is fetched.
INSTANTIATE_TEST_SUITE_P(
    Refusals, UpdateRefusalTest,
    ::testing::Values(
        Refusal{"no description", "", {}, "* 网络访问失败"},
        Refusal{"digest mismatch",
                Section("kest.exe.htm", kNewStamp, Md5("something else")) + kEnd,
                {{"kest.exe.htm", kNewProgram}},
                "! 下载升级文件出错"},
        Refusal{"no checksum",
                Section("kest.exe.htm", kNewStamp, "") + kEnd,
                {{"kest.exe.htm", kNewProgram}},
                "! 下载升级文件出错"},
        Refusal{"upper-case digest",
                Section("kest.exe.htm", kNewStamp,
                        QByteArray::fromStdString(Md5(kNewProgram)).toUpper().toStdString()) +
                    kEnd,
                {{"kest.exe.htm", kNewProgram}},
                "! 下载升级文件出错"},
        Refusal{"file missing on the server",
                Section("kest.exe.htm", kNewStamp, Md5(kNewProgram)) + kEnd,
                {},
                "! 下载升级文件出错"},
        Refusal{"a parent folder in the name",
                Section("../kest.ini", "", Md5("evil")) + kEnd,
                {{"../kest.ini", "evil"}},
                "! 下载升级文件出错"},
        Refusal{"a sub folder in the name",
                Section("a/b", "", Md5("evil")) + kEnd,
                {{"a/b", "evil"}},
                "! 下载升级文件出错"},
        // A good file before a bad name: nothing is fetched or replaced at all.
        Refusal{"a bad name after a good one",
                Section("kest.exe.htm", kNewStamp, Md5(kNewProgram)) +
                    Section("/etc/x", "", Md5("evil")) + kEnd,
                {{"kest.exe.htm", kNewProgram}},
                "! 下载升级文件出错"}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
      std::string name = info.param.name;
      // gtest parameter names allow only letters, digits and '_', so "digest mismatch" becomes
      // "digest_mismatch".
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST_F(UpdateRunTest, AFailedSecondDownloadReplacesNothing) {
  WriteBytes(folder_ / "kest.exe", kOldProgram);
  Serve(Section("kest.exe.htm", kNewStamp, Md5(kNewProgram)) + Section("tool", "", Md5("t")) +
        kEnd);
  ServeFile("kest.exe.htm", kNewProgram);
  // Every download happens before any replacement, so the missing "tool" stops the run while
  // kest.exe is still untouched.
  EXPECT_EQ(Run(), UpdateEnd::kFailed);
  EXPECT_EQ(Installed("kest.exe"), kOldProgram);
  // With two files each download is worth 50 / 2 = 25, so progress stops at 10 for the description
  // plus 25.
  EXPECT_EQ(progress_, 10 + 25);
}

TEST_F(UpdateRunTest, AnInstalledLinkIsNotWrittenThrough) {
  WriteBytes(folder_ / "outside", "outside");
  std::filesystem::create_symlink(folder_ / "outside", folder_ / "kest.exe");
  Serve(Section("kest.exe.htm", kNewStamp, Md5(kNewProgram)) + kEnd);
  ServeFile("kest.exe.htm", kNewProgram);
  // A symbolic link in place of an installed file fails the run, and the link's target keeps its
  // bytes.
  EXPECT_EQ(Run(), UpdateEnd::kFailed);
  EXPECT_EQ(ReadBytes(folder_ / "outside"), "outside");
}

TEST(UpdateFiles, StampTexts) {
  EXPECT_EQ(OleDateText(OleDate(QDate(2007, 5, 9), QTime(8, 5, 3))), "2007-05-09 08:05:03");
  // At midnight only the date is written.
  EXPECT_EQ(OleDateText(OleDate(QDate(2007, 5, 9))), "2007-05-09");
  EXPECT_EQ(OleDateText(0.0), "1899-12-30");
  // A 400 ms remainder does not make a time part appear.
  EXPECT_EQ(OleDateText(OleDate(QDate(2007, 5, 9), QTime(0, 0, 0, 400))), "2007-05-09");
  // NaN, huge and far-negative dates give no text at all.
  EXPECT_EQ(OleDateText(std::nan("")), std::nullopt);
  EXPECT_EQ(OleDateText(1e300), std::nullopt);
  EXPECT_EQ(OleDateText(-1e7), std::nullopt);
  TempFolder folder;
  WriteBytes(folder / "short", "1234567");
  // A file shorter than the 8 stamp bytes has no stamp.
  EXPECT_EQ(FileStampText(folder.File("short")), std::nullopt);
  EXPECT_EQ(FileStampText(folder.File("missing")), std::nullopt);
}

TEST(UpdateFiles, Digests) {
  TempFolder folder;
  WriteBytes(folder / "abc", "abc");
  WriteBytes(folder / "empty", "");
  EXPECT_EQ(FileMd5(folder.File("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(FileMd5(folder.File("empty")), "d41d8cd98f00b204e9800998ecf8427e");
  // A missing file gives the digest of empty input, the same as an empty file.
  EXPECT_EQ(FileMd5(folder.File("missing")), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace kest
