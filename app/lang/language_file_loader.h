// Loading the language file that lies beside the program file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kest {

// The program file's path with ".lng": "kest.lng" in the program folder.
std::string LanguageFilePath();

// The bytes of a regular file of at most kMaxLanguageFileBytes; none when the file is
// missing, is no regular file, cannot be read or is larger.
std::optional<std::vector<std::byte>> ReadLanguageFile(const std::string& path);

// Start-up: loads the language file into ProgramLanguage(). `langSetting` is the setting
// "LANG" when it exists (1 to 30 selects that language). True when a file was loaded; a file
// that is unreadable or refused counts as no file.
bool LoadLanguageFile(std::optional<int> langSetting);

}  // namespace kest
