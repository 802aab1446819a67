// The program file chooser: the rule-object page's "+", and the rule pages' "新建..." for a
// new application rule.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace kest {

// Gives the chosen program's real path, or none when the user cancelled.
using ProgramChooser = std::function<std::optional<std::string>(QWidget* parent)>;

// A file-open dialog over executable files, starting in /usr/bin; the file must exist. A
// chosen link is given back as the file it leads to, and the user is told so.
std::optional<std::string> ChooseProgramFile(QWidget* parent);
// The same, the dialog opening in `startFolder` instead of the programs' folder /usr/bin.
std::optional<std::string> ChooseProgramFileFrom(QWidget* parent, const QString& startFolder);

}  // namespace kest
