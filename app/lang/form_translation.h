// Translating a window from its section of the language file.
#pragma once

class QWidget;

namespace kest {

class Language;

// Applies the section "[" + form's objectName + "]" in `language`: −1 is the current
// language, any other number first becomes the current one. Components are the form's
// descendants found by objectName; other windows parented to the form (dialogs) are not
// its components. A line whose component is missing, or whose value has no text for the
// language, changes nothing; an error while applying a line ends the translation there,
// keeping what was applied. False only when no language file was loaded.
bool TranslateForm(Language& state, QWidget* form, int language = -1);

// TranslateForm on ProgramLanguage().
bool TranslateForm(QWidget* form, int language = -1);

}  // namespace kest
