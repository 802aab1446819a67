// How a list's "+" asks for one value: the entry dialog in the editor, a hook in tests.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/ui/editor/entry_check.h"

class QWidget;

namespace kest {

// The accepted text, or none when the user cancelled.
using EntryAsker = std::function<std::optional<QString>(QWidget* parent, InputMode mode)>;

// The entry dialog in `mode`, shown modally and destroyed after it.
std::optional<QString> AskEntry(QWidget* parent, InputMode mode);

}  // namespace kest
