// Skins: Qt style sheets kept as "skins/*.skn" in the program folder.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace kest {

inline constexpr char kNoSkin[] = "None";
inline constexpr char kSkinFolder[] = "skins/";
// Far above any real style sheet; a larger file is not a skin.
inline constexpr qint64 kMaxSkinBytes = 1024 * 1024;

// The names of the "*.skn" files in `programFolder` + "skins/", sorted by name, so that the
// "换肤" menu keeps one order whatever the file system returns. Empty without the folder.
QStringList SkinNames(const std::string& programFolder);

// The folders a skin is looked for in, first match wins: the program folder's "skins/", then
// the one beside the program file, which differ when KEST_HOME names a folder of its own.
std::vector<std::string> SkinSearchFolders(const std::string& programFolder,
                                           const std::string& programPath);
// The names found in any of `folders`, sorted by name, each once.
QStringList SkinNames(const std::vector<std::string>& folders);

// The style sheet of the skin `caption`, read from `programFolder` + "skins/" + caption.
// Nothing when the caption could name a file outside that folder (it holds "/" or "..", or
// is empty), or the file is not a regular file, is larger than kMaxSkinBytes, cannot be read
// or is not UTF-8.
std::optional<QString> LoadSkin(const std::string& programFolder, const QString& caption);

// The skin command: kNoSkin clears the application's style sheet; any other caption makes
// the application's style sheet that skin. False, with the style sheet unchanged, when the
// skin cannot be loaded. Needs a QApplication.
bool ApplySkin(const std::string& programFolder, const QString& caption);
// The same from the first of `folders` that has the skin.
bool ApplySkin(const std::vector<std::string>& folders, const QString& caption);

}  // namespace kest
