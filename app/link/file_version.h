// The version and the description of a program file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

// Our own ELF files carry their version as a note (cmake/VersionNote.cmake adds it): owner
// "KEST", type kVersionNoteType, a descriptor of four little-endian u32: major, minor,
// release, build.
inline constexpr std::string_view kVersionNoteOwner = "KEST";
inline constexpr std::uint32_t kVersionNoteType = 1;

// "major.minor.release.build" from the version note of a little-endian ELF file (32 or
// 64-bit); empty when the file is missing, malformed, of another kind or has no such note.
std::string GetFileVersionText(const std::string& path);

// The folders that hold desktop entries, the most important first:
// $XDG_DATA_HOME (default ~/.local/share) and then each of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), each followed by "/applications".
std::vector<std::string> DesktopEntryFolders();

// The program an Exec or TryExec value starts: its first argument, unquoted by the desktop
// entry rules. Nothing when there is none or its quoting is broken.
std::optional<std::string> DesktopExecProgram(std::string_view exec);

// The Name of the first desktop entry whose Exec program or TryExec names this file, by its
// path or by its file name. Empty when the file does not exist or no entry names it.
// The keys of a desktop entry's "Desktop Entry" group that the program uses, unescaped.
struct DesktopEntry {
  std::string name, exec, tryExec, icon;
  bool hidden = false;
};
// The first entry, not hidden, whose Exec program or TryExec names this file (by its path or
// its file name), the folders searched in order and an entry hiding those of its id in later
// folders. Nothing when the file does not exist or no entry names it.
std::optional<DesktopEntry> FindDesktopEntry(const std::string& path,
                                             const std::vector<std::string>& folders);

std::string GetFileDescription(const std::string& path);
std::string GetFileDescription(const std::string& path, const std::vector<std::string>& folders);

}  // namespace kest
