// Qt's own texts (the standard buttons "OK", "Cancel", "Yes", "No" and the standard dialogs) in
// the language in use. The program's texts come from the language file and are not touched.
#pragma once

#include <QString>
#include <QStringList>

namespace kest {

// The locale of Qt's translations for language `language`: language 0, the built-in one, is
// Chinese; another is found by its name in the language file ("English", "日本語", or a locale
// code such as "de_DE"). Empty when the name says nothing Qt knows, or the number has no name.
QString QtTranslationLocale(int language, const QStringList& languageNames);

// Replaces the Qt translation installed before by the one for `locale` from Qt's translation
// folder (none for an empty locale or English). False when no file could be loaded.
bool InstallQtTranslations(const QString& locale);

}  // namespace kest
