/*
 * Reads two things about a program file: a version string from an ELF note, and a display name
 * from a matching desktop entry. The version path opens the file and checks its identity bytes. It
 * then loads the whole section header table in one bounded read and hands each entry to
 * SearchSection, which reads note sections and passes them to FindVersionNote; the first found
 * note or the first malformed header ends the walk. The description path takes the XDG
 * applications folders in order and lists each one's .desktop files sorted by id. It parses their
 * "Desktop Entry" group and returns the first visible entry whose Exec or TryExec program names
 * the file.
 */
#include "app/link/file_version.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <system_error>

#include "driver/logic/byte_io.h"

namespace kest {
namespace {

using pylo::ByteSpan;
using pylo::LoadLe;

// Far beyond any program file's section count; the table read stays small.
constexpr std::uint64_t kMaxSections = 4096;
// Notes are a few dozen bytes; larger note sections cannot hold ours and are not read.
constexpr std::uint64_t kMaxNoteSection = 64 * 1024;
constexpr std::uint32_t kSectionNotes = 7;  // SHT_NOTE

// Where the fields this reader needs sit, for each ELF class.
struct ElfLayout {
  // headerSize is read in full before any field is taken; wordSize chooses a 4- or 8-byte load in
  // LoadWord; sectionEntrySize is the only table entry size accepted for the class.
  std::size_t headerSize, wordSize;
  std::size_t sectionTableOffset, sectionEntrySizeOffset, sectionCountOffset;
  std::uint16_t sectionEntrySize;
  std::size_t typeOffset, offsetOffset, sizeOffset, alignOffset;  // inside a section header
};
// The standard ELF offsets: a 52-byte header with e_shoff at 32, e_shentsize at 46 and e_shnum at
// 48, and 40-byte section headers with sh_type at 4, sh_offset at 16, sh_size at 20 and
// sh_addralign at 32.
constexpr ElfLayout kElf32{52, 4, 32, 46, 48, 40, 4, 16, 20, 32};
constexpr ElfLayout kElf64{64, 8, 40, 58, 60, 64, 4, 24, 32, 48};

// Owns one read-only descriptor for a scope. A failed open leaves fd_ negative, so Size gives
// nothing and any nonzero Read fails at pread.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Copying is deleted so that the descriptor is closed exactly once.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // The size of a regular file; nothing for anything else.
  std::optional<std::uint64_t> Size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

  // Exactly `size` bytes from `offset`, or nothing.
  std::optional<std::vector<std::byte>> Read(std::uint64_t offset, std::size_t size) const {
    // The buffer is sized up front, so each caller caps `size` first: the section count, the note
    // section limit or the desktop file limit.
    std::vector<std::byte> bytes(size);
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so the loop continues from `done`. EINTR retries,
    // and a zero return means the file ended before `size` bytes, which gives nothing.
    while (done < size) {
      const ssize_t n =
          ::pread(fd_, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_;
};

// An address-sized field of either class.
std::optional<std::uint64_t> LoadWord(ByteSpan bytes, std::size_t offset, std::size_t wordSize) {
  // 32-bit fields are widened so that callers treat both classes the same; a failed load stays
  // nothing.
  if (wordSize == 4) {
    const auto value = LoadLe<std::uint32_t>(bytes, offset);
    return value ? std::optional<std::uint64_t>(*value) : std::nullopt;
  }
  return LoadLe<std::uint64_t>(bytes, offset);
}

// Rounds up to a multiple of `alignment` (4 or 8 here): AlignUp(17, 4) is 20 and AlignUp(16, 4)
// stays 16.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// kMalformed makes the whole lookup give up, while kNotFound moves on to the next section.
enum class NoteResult { kNotFound, kFound, kMalformed };

// Walks the notes of one section; a note that runs past the section spoils the whole file.
NoteResult FindVersionNote(ByteSpan notes, std::uint64_t alignment, std::string& version) {
  // Each note is namesz, descsz and type as u32, then the name padded to the alignment, then the
  // descriptor. With a 5-byte name at 12, the descriptor starts at AlignUp(17, 4) = 20, and a
  // 16-byte one ends at 36.
  std::uint64_t at = 0;
  while (at < notes.size()) {
    const auto nameSize = LoadLe<std::uint32_t>(notes, at);
    const auto descSize = LoadLe<std::uint32_t>(notes, at + 4);
    const auto type = LoadLe<std::uint32_t>(notes, at + 8);
    if (!nameSize || !descSize || !type) return NoteResult::kMalformed;
    const std::uint64_t nameAt = at + 12;
    const std::uint64_t descAt = AlignUp(nameAt + *nameSize, alignment);
    const std::uint64_t end = descAt + *descSize;
    // Both the name and the descriptor must lie inside the section before any subspan is taken.
    if (descAt > notes.size() || end > notes.size()) return NoteResult::kMalformed;
    const auto name = notes.subspan(nameAt, *nameSize);
    // namesz counts the terminating zero, so "KEST" must have size 5, its four bytes must match,
    // its last byte must be zero and the type must match.
    const bool ours = *nameSize == kVersionNoteOwner.size() + 1 &&
                      std::equal(kVersionNoteOwner.begin(), kVersionNoteOwner.end(), name.begin(),
                                 [](char c, std::byte b) { return std::byte(c) == b; }) &&
                      name.back() == std::byte{0} && *type == kVersionNoteType;
    if (ours) {
      // Our note must hold exactly four u32; any other size spoils the file rather than being
      // skipped.
      if (*descSize != 16) return NoteResult::kMalformed;
      const auto desc = notes.subspan(descAt, 16);
      version.clear();
      for (std::size_t i = 0; i < 4; ++i) {
        if (i != 0) version += '.';
        version += std::to_string(*LoadLe<std::uint32_t>(desc, 4 * i));
      }
      return NoteResult::kFound;
    }
    // The next note starts at the padded end; the clamp to the section size ends the loop when the
    // last note's padding is cut off.
    at = std::min<std::uint64_t>(AlignUp(end, alignment), notes.size());
  }
  return NoteResult::kNotFound;
}

// Reads one section header and, when it holds notes, looks through them.
NoteResult SearchSection(const OpenFile& file, std::uint64_t fileSize, ByteSpan header,
                         const ElfLayout& layout, std::string& version) {
  const auto type = LoadLe<std::uint32_t>(header, layout.typeOffset);
  const auto offset = LoadWord(header, layout.offsetOffset, layout.wordSize);
  const auto size = LoadWord(header, layout.sizeOffset, layout.wordSize);
  const auto align = LoadWord(header, layout.alignOffset, layout.wordSize);
  if (!type || !offset || !size || !align) return NoteResult::kMalformed;
  // Sections that are not notes, or that are empty, are skipped.
  if (*type != kSectionNotes || *size == 0) return NoteResult::kNotFound;
  // Offset and size are checked by subtraction, so a huge size cannot overflow past the file size.
  if (*offset > fileSize || *size > fileSize - *offset) return NoteResult::kMalformed;
  // sh_addralign must be 0 or a power of two up to 8; 0, 1, 2 and 4 all read notes at 4-byte
  // alignment.
  if (*align > 8 || (*align & (*align - 1)) != 0) return NoteResult::kMalformed;
  const std::uint64_t alignment = *align == 8 ? 8 : 4;
  if (*offset % alignment != 0) return NoteResult::kMalformed;
  // Oversized note sections are skipped rather than treated as malformed, so the walk goes on.
  if (*size > kMaxNoteSection) return NoteResult::kNotFound;
  const auto notes = file.Read(*offset, static_cast<std::size_t>(*size));
  if (!notes) return NoteResult::kMalformed;
  return FindVersionNote(*notes, alignment, version);
}

// A regular file of at least 16 bytes is needed to read e_ident.
std::string ReadVersionNote(const std::string& path) {
  const OpenFile file(path);
  const auto fileSize = file.Size();
  if (!fileSize || *fileSize < 16) return {};
  const auto ident = file.Read(0, 16);
  constexpr unsigned char kMagic[] = {0x7F, 'E', 'L', 'F'};
  if (!ident || !std::equal(std::begin(kMagic), std::end(kMagic), ident->begin(),
                            [](unsigned char c, std::byte b) { return std::byte(c) == b; }))
    return {};
  // e_ident[4] is the class (1 for 32-bit, 2 for 64-bit) and e_ident[5] the data encoding (1 for
  // little-endian).
  const auto elfClass = std::to_integer<int>((*ident)[4]);
  const auto encoding = std::to_integer<int>((*ident)[5]);
  if ((elfClass != 1 && elfClass != 2) || encoding != 1) return {};  // little-endian only
  const ElfLayout& layout = elfClass == 1 ? kElf32 : kElf64;
  if (*fileSize < layout.headerSize) return {};
  const auto header = file.Read(0, layout.headerSize);
  if (!header) return {};
  const auto tableOffset = LoadWord(*header, layout.sectionTableOffset, layout.wordSize);
  const auto entrySize = LoadLe<std::uint16_t>(*header, layout.sectionEntrySizeOffset);
  const auto count = LoadLe<std::uint16_t>(*header, layout.sectionCountOffset);
  // A count of zero means there is no section table, so there is no note.
  if (!tableOffset || !entrySize || !count || *count == 0) return {};
  // With at most 4096 entries of at most 64 bytes, the table read stays within 256 KiB.
  if (*entrySize != layout.sectionEntrySize || *count > kMaxSections) return {};
  if (*tableOffset % layout.wordSize != 0) return {};
  // Both factors are at most 16 bits, so the product cannot overflow.
  const std::uint64_t tableSize = std::uint64_t{*count} * *entrySize;
  if (*tableOffset > *fileSize || tableSize > *fileSize - *tableOffset) return {};
  const auto table = file.Read(*tableOffset, static_cast<std::size_t>(tableSize));
  if (!table) return {};
  std::string version;
  // Sections are searched in table order: the first found note wins, and the first malformed
  // header ends the search empty even if a later section holds the note.
  for (std::size_t i = 0; i < *count; ++i) {
    const ByteSpan entry = ByteSpan(*table).subspan(i * *entrySize, *entrySize);
    switch (SearchSection(file, *fileSize, entry, layout, version)) {
      case NoteResult::kFound:
        return version;
      case NoteResult::kMalformed:
        return {};
      case NoteResult::kNotFound:
        break;
    }
  }
  return {};
}

// Desktop entries.

// Desktop files are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxDesktopFile = 256 * 1024;

// HOME counts only when it is absolute; otherwise the passwd entry of the effective user is used,
// and the result is empty when neither gives a folder.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir) return user->pw_dir;
  return {};
}

// XDG base directory variables count only when they hold absolute paths.
std::vector<std::string> AbsolutePaths(const char* value) {
  // Splits on colons and drops empty or relative items: "/a::b:/c" gives {"/a", "/c"}.
  std::vector<std::string> paths;
  std::string_view rest = value ? value : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view item = rest.substr(0, colon);
    if (!item.empty() && item.front() == '/') paths.emplace_back(item);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return paths;
}

// The value escapes of the desktop entry format; unknown ones are kept for the Exec rules.
std::string UnescapeValue(std::string_view value) {
  // A lone backslash at the end is kept. Unknown escapes keep their backslash, so "\%" stays "\%"
  // for DesktopExecProgram.
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        text += ' ';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        text += '\\';
        text += value[i];
    }
  }
  return text;
}

// The keys of the "Desktop Entry" group that matter here.
std::optional<DesktopEntry> ReadDesktopEntry(const std::filesystem::path& file) {
  // The file is read whole and split on '\n', dropping a trailing '\r'. Only exact key names
  // count, so "Name[de]" is ignored, and a key that repeats overwrites the earlier one. Hidden
  // holds only for exactly "true".
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kMaxDesktopFile) return std::nullopt;
  const OpenFile input(file.string());
  const auto bytes = input.Read(0, static_cast<std::size_t>(size));
  if (!bytes) return std::nullopt;
  std::string text(bytes->size(), '\0');
  std::transform(bytes->begin(), bytes->end(), text.begin(),
                 [](std::byte b) { return static_cast<char>(b); });
  DesktopEntry entry;
  bool inEntryGroup = false;
  std::size_t start = 0;
  while (start < text.size()) {
    // When find gives npos, the min turns it into the text size, so a last line without a newline
    // is still read.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inEntryGroup = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inEntryGroup || equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (key == "Name")
      entry.name = UnescapeValue(value);
    else if (key == "Exec")
      entry.exec = UnescapeValue(value);
    else if (key == "TryExec")
      entry.tryExec = UnescapeValue(value);
    else if (key == "Icon")
      entry.icon = UnescapeValue(value);
    else if (key == "Hidden")
      entry.hidden = value == "true";
  }
  return entry;
}

// A program named by an entry names `path` when it is the path, its file name, or (for an
// absolute program) the same file reached through links.
bool NamesFile(const std::string& program, const std::filesystem::path& path) {
  // An empty program never matches. For an absolute program, std::filesystem::equivalent decides,
  // and any error (such as a missing program) counts as no match.
  if (program.empty()) return false;
  if (program == path.string() || program == path.filename().string()) return true;
  if (program.front() != '/') return false;
  std::error_code error;
  return std::filesystem::equivalent(program, path, error) && !error;
}

// Either the first argument of Exec or that of TryExec may match.
bool EntryNamesFile(const DesktopEntry& entry, const std::filesystem::path& path) {
  const auto program = DesktopExecProgram(entry.exec);
  const auto tried = DesktopExecProgram(entry.tryExec);
  return (program && NamesFile(*program, path)) || (tried && NamesFile(*tried, path));
}

// The desktop files below one folder with their desktop file ids, in name order.
std::vector<std::pair<std::string, std::filesystem::path>> ListDesktopFiles(
    const std::string& folder) {
  // The walk is recursive and skips folders it may not enter. An iteration error stops it, keeping
  // what was gathered so far.
  std::vector<std::pair<std::string, std::filesystem::path>> files;
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(
      folder, std::filesystem::directory_options::skip_permission_denied, error);
  for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().extension() != ".desktop" || !it->is_regular_file(error)) continue;
    // The desktop file id is the relative path with '/' turned into '-': "kde/foo.desktop" becomes
    // "kde-foo.desktop".
    std::string id = it->path().lexically_relative(folder).string();
    std::replace(id.begin(), id.end(), '/', '-');
    files.emplace_back(std::move(id), it->path());
  }
  // Sorting the pairs orders the files by id, so the result does not depend on directory order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::string GetFileVersionText(const std::string& path) { return ReadVersionNote(path); }

// XDG_DATA_HOME counts only when it is absolute, and XDG_DATA_DIRS items are filtered by
// AbsolutePaths.
std::vector<std::string> DesktopEntryFolders() {
  std::vector<std::string> folders;
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome == '/')
    folders.emplace_back(dataHome);
  else if (const std::string home = HomeFolder(); !home.empty())
    folders.push_back(home + "/.local/share");
  std::vector<std::string> dataDirs = AbsolutePaths(std::getenv("XDG_DATA_DIRS"));
  if (dataDirs.empty()) dataDirs = {"/usr/local/share", "/usr/share"};
  folders.insert(folders.end(), dataDirs.begin(), dataDirs.end());
  for (std::string& folder : folders) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/applications";
  }
  return folders;
}

std::optional<std::string> DesktopExecProgram(std::string_view exec) {
  std::size_t i = exec.find_first_not_of(" \t");
  if (i == std::string_view::npos) return std::nullopt;
  std::string program;
  if (exec[i] == '"') {
    constexpr std::string_view kEscaped = "\"`$\\";
    for (++i;; ++i) {
      if (i == exec.size()) return std::nullopt;  // the quote is never closed
      if (exec[i] == '"') break;
      if (exec[i] == '\\' && i + 1 < exec.size() && kEscaped.find(exec[i + 1]) != kEscaped.npos)
        ++i;
      program += exec[i];
    }
    if (++i < exec.size() && exec[i] != ' ' && exec[i] != '\t') return std::nullopt;
  } else {
    const std::size_t end = exec.find_first_of(" \t", i);
    // With no space or tab, substr takes the rest of the value.
    program = exec.substr(i, end == std::string_view::npos ? end : end - i);
  }
  // A literal percent sign is written doubled.
  for (std::size_t at = program.find("%%"); at != std::string::npos;
       at = program.find("%%", at + 1))
    program.erase(at, 1);
  // The "%%" loop resumes after the kept percent, so "a%%b" becomes "a%b" and "%%%%" becomes "%%".
  return program;
}

std::string GetFileDescription(const std::string& path) {
  return GetFileDescription(path, DesktopEntryFolders());
}

// Empty both when no entry matches and when the matching entry has no Name.
std::string GetFileDescription(const std::string& path, const std::vector<std::string>& folders) {
  const auto entry = FindDesktopEntry(path, folders);
  return entry ? entry->name : std::string();
}

// An id joins `seen` before its file is read, so a hidden, unreadable or non-matching entry still
// hides entries with the same id in later folders.
std::optional<DesktopEntry> FindDesktopEntry(const std::string& path,
                                             const std::vector<std::string>& folders) {
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) return std::nullopt;
  // An entry hides those of the same id in the folders after it, as desktops do.
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    for (const auto& [id, file] : ListDesktopFiles(folder)) {
      if (!seen.insert(id).second) continue;
      const auto entry = ReadDesktopEntry(file);
      if (entry && !entry->hidden && EntryNamesFile(*entry, path)) return entry;
    }
  }
  return std::nullopt;
}

}  // namespace kest
