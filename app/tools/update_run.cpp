/*
 * Drives one update run in fixed stages. It makes the work folder, fetches and saves the
 * description, and parses it. It refuses the run on any unsafe name or non-regular installed file,
 * drops files already current, downloads and digest-checks every remaining file, and then replaces
 * them one by one with backups. All downloads finish before the first replacement, so a failed
 * download leaves the program folder untouched. Run holds references to the caller's setup, fetch
 * and report; RunUpdate keeps it alive only for the one call.
 */
#include "app/tools/update_run.h"

#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <optional>
#include <vector>

#include "app/link/file_io.h"
#include "app/tools/update_description.h"
#include "app/tools/update_files.h"

namespace kest {
namespace {

// One file of the description that needs work.
struct Entry {
  UpdateSection section;
  // Derived once by LocalFileName. The download itself is saved under section.name instead.
  std::string localName;
};

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

class Run {
 public:
  // workFolder_ relies on programFolder ending in "/", as UpdateSetup states.
  Run(const UpdateSetup& setup, const UpdateFetch& fetch, const UpdateReport& report)
      : setup_(setup),
        fetch_(fetch),
        report_(report),
        workFolder_(setup.programFolder + kUpdateFolder + "/") {}

  UpdateEnd Go();

 private:
  void Say(const QString& line) const {
    if (report_.message) report_.message(line);
  }
  void Note(const std::string& why) const {
    if (report_.note) report_.note(why);
  }
  // Each step is clamped, so the steps may add up to more than 100 without the bar overrunning.
  void Advance(int step) {
    position_ = std::min(100, position_ + step);
    if (report_.progress) report_.progress(position_);
  }
  Fetched FetchBusy(const std::string& path) const;
  bool SaveDownload(const std::string& name, const QByteArray& body) const;
  bool PrepareWorkFolder() const;
  std::optional<std::vector<Entry>> CheckedEntries(const std::vector<UpdateSection>& sections);
  bool NeedsUpdate(const Entry& entry) const;
  bool Download(const Entry& entry, int step);
  bool Replace(const Entry& entry, int step);
  // The reason goes to the log, and the window gets only the general failure line.
  UpdateEnd Fail(const std::string& why) {
    Note(why);
    Say(QStringLiteral("! 下载升级文件出错"));
    return UpdateEnd::kFailed;
  }

  const UpdateSetup& setup_;
  const UpdateFetch& fetch_;
  const UpdateReport& report_;
  const std::string workFolder_;
  int position_ = 0;
};

Fetched Run::FetchBusy(const std::string& path) const {
  if (report_.downloading) report_.downloading(true);
  // A missing fetch function becomes an ordinary failure, which Go reports as a network failure.
  Fetched fetched = fetch_ ? fetch_(path) : Fetched{false, {}, "no update server"};
  if (report_.downloading) report_.downloading(false);
  return fetched;
}

bool Run::SaveDownload(const std::string& name, const QByteArray& body) const {
  const pylo::ByteSpan span(reinterpret_cast<const std::byte*>(body.constData()),
                            static_cast<std::size_t>(body.size()));
  // Refuses to write through a link, or onto a folder, that already sits under that name in the
  // work folder.
  return IsAbsentOrRegularFile(workFolder_ + name) && WriteFileAtomically(workFolder_ + name, span);
}

bool Run::PrepareWorkFolder() const {
  const std::string folder = setup_.programFolder + kUpdateFolder;
  ::mkdir(folder.c_str(), 0755);
  // A link here could send the downloads anywhere.
  struct stat info {};
  // The result of mkdir is not checked; this lstat decides. An existing folder passes, while a
  // symbolic link named "update" fails.
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::vector<Entry>> Run::CheckedEntries(const std::vector<UpdateSection>& sections) {
  std::vector<Entry> entries;
  // The last section names no file, so it is skipped. Writing the test as i + 1 also avoids
  // unsigned underflow on an empty list.
  for (std::size_t i = 0; i + 1 < sections.size(); ++i) {
    const UpdateSection& section = sections[i];
    // One bad name refuses the whole run before anything is downloaded.
    if (!IsSafeSection(section.name)) {
      Note("update: refused the file name \"" + section.name + "\" of the update description");
      return std::nullopt;
    }
    Entry entry{section, LocalFileName(section.name)};
    if (!IsAbsentOrRegularFile(setup_.programFolder + entry.localName)) {
      Note("update: \"" + entry.localName + "\" in the program folder is not a plain file");
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool Run::NeedsUpdate(const Entry& entry) const {
  const std::string installed = setup_.programFolder + entry.localName;
  // CheckedEntries has already refused every other non-regular file, so only absent files reach
  // this test, and an absent file is always fetched.
  if (!IsRegularFile(installed)) return true;
  // The packet rule file is compared by digest, not by stamp, and only when the setting allows it.
  // With the setting off, an installed copy is never replaced.
  if (entry.localName == kPacketRuleFile) {
    if (!setup_.updatePacketRules) return false;
    return FileMd5(installed) != entry.section.checksum;
  }
  // A stamp that cannot be read counts as out of date.
  const std::optional<std::string> stamp = FileStampText(installed);
  return !stamp || *stamp != entry.section.datetime;
}

bool Run::Download(const Entry& entry, int step) {
  Say(QStringLiteral("正在下载升级文件 ") + Utf8(entry.localName));
  const Fetched fetched = FetchBusy(kFilesPath + entry.section.name);
  if (!fetched.ok) {
    Note("update: the download of \"" + entry.section.name + "\" failed: " + fetched.error);
    return false;
  }
  if (!SaveDownload(entry.section.name, fetched.body)) {
    Note("update: \"" + entry.section.name + "\" could not be written to the update folder");
    return false;
  }
  // The digest is read back from disk, so the bytes that are checked are the bytes that were
  // saved.
  if (FileMd5(workFolder_ + entry.section.name) != entry.section.checksum) {
    Note("update: the digest of \"" + entry.section.name + "\" does not match its checksum");
    return false;
  }
  Advance(step);
  return true;
}

bool Run::Replace(const Entry& entry, int step) {
  Say(QStringLiteral("正在替换文件 ") + Utf8(entry.localName));
  QFile download(Utf8(workFolder_ + entry.section.name));
  if (!download.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = download.readAll();
  // What goes in place is what was checked, not whatever the folder holds by now.
  if (BytesMd5(bytes) != entry.section.checksum) {
    Note("update: \"" + entry.section.name + "\" changed after it was checked");
    return false;
  }
  const std::string installed = setup_.programFolder + entry.localName;
  std::optional<std::string> backup;
  // An absent file needs no backup, so backup stays empty and ReplaceKeepingBackup skips the link
  // step.
  if (IsRegularFile(installed)) {
    backup = FreeBackupName(installed);
    if (!backup) {
      Note("update: no free backup name for \"" + entry.localName + "\"");
      return false;
    }
  }
  if (!ReplaceKeepingBackup(installed, bytes, backup)) {
    Note("update: \"" + entry.localName + "\" could not be replaced");
    return false;
  }
  Advance(step);
  return true;
}

UpdateEnd Run::Go() {
  const bool folderReady = PrepareWorkFolder();
  Say(QStringLiteral("* 获取升级信息"));
  Fetched description;
  if (folderReady) {
    description = FetchBusy(kDescriptionPath);
  } else {
    description.error = "the update folder cannot be made";
  }
  // The description is also kept in the work folder, but only the fetched bytes are parsed.
  if (description.ok && !SaveDownload(kDescriptionFile, description.body)) {
    description = {false, {}, "the update description could not be written"};
  }
  if (!description.ok) {
    Note("update: " + description.error);
    Say(QStringLiteral("* 网络访问失败"));
    return UpdateEnd::kNetworkFailed;
  }
  // A fixed 10 marks the end of the description stage.
  Advance(10);
  Say(QStringLiteral("* 比较文件"));
  const std::vector<UpdateSection> sections = ReadUpdateDescription(std::string_view(
      description.body.constData(), static_cast<std::size_t>(description.body.size())));
  std::optional<std::vector<Entry>> entries = CheckedEntries(sections);
  if (!entries) {
    Say(QStringLiteral("! 下载升级文件出错"));
    return UpdateEnd::kFailed;
  }
  // The remaining files keep the order they have in the description.
  std::erase_if(*entries, [this](const Entry& entry) { return !NeedsUpdate(entry); });
  if (entries->empty()) {
    // Advance clamps, so this lands exactly on 100.
    Advance(100);
    Say(QStringLiteral("* 已经是最新版本"));
    return UpdateEnd::kUpToDate;
  }
  // The step comes from integer division and is used in both phases. Three files give 16 per file,
  // so 10 + 48 + 48 reaches 106 and is clamped to 100; one file gives 50 per phase. The empty
  // check above keeps the divisor at 1 or more.
  const int step = 50 / static_cast<int>(entries->size());
  for (const Entry& entry : *entries) {
    if (!Download(entry, step)) {
      Say(QStringLiteral("! 下载升级文件出错"));
      return UpdateEnd::kFailed;
    }
  }
  // A failure here leaves the earlier files already replaced, each with its backup.
  for (const Entry& entry : *entries) {
    if (!Replace(entry, step))
      return Fail("update: the run stopped before all files were replaced");
  }
  Say(QStringLiteral("* 升级完成"));
  return UpdateEnd::kCompleted;
}

}  // namespace

UpdateEnd RunUpdate(const UpdateSetup& setup, const UpdateFetch& fetch,
                    const UpdateReport& report) {
  return Run(setup, fetch, report).Go();
}

}  // namespace kest
