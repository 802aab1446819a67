// The program's language: the loaded language file and the current language number.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

#include "app/lang/language_file.h"

namespace kest {

class Language {
 public:
  // Start-up, before any window exists. `file` is none when there is no usable language
  // file; `langSetting` is the setting "LANG" when it exists: a value from 1 to 30 becomes
  // the current language, any other leaves it as it was.
  void Load(std::optional<LanguageFile> file, std::optional<int> langSetting);

  bool Loaded() const { return file_.has_value(); }
  // Empty when no file was loaded.
  const QStringList& Names() const;
  // The lines of the loaded file; empty when none was loaded.
  const QStringList& Lines() const;

  int CurrentLanguage() const { return current_.load(std::memory_order_relaxed); }
  // Taken unchanged (the main window's stored language, or a menu choice); a negative
  // number selects no text at all.
  void SetCurrentLanguage(int language) { current_.store(language, std::memory_order_relaxed); }

  // The current language's text for a built-in message text, or the text itself.
  QString TranslateText(const QString& text) const;

 private:
  std::optional<LanguageFile> file_;
  // Read by the prompt thread's texts while the main window's menu may change it.
  std::atomic<int> current_{0};
};

// The one language every window of the program shares.
Language& ProgramLanguage();

// ProgramLanguage().TranslateText(text).
QString TranslateText(const QString& text);
// ProgramLanguage().Names(): one item per name in the "语言(Language)" menu.
const QStringList& LanguageNames();

}  // namespace kest
