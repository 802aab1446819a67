/*
 * Keeps the one language state the program shares. Load stores the parsed file and may adopt the
 * stored setting, the accessors expose its lines and names, and TranslateText maps a built-in text
 * to the current language's piece of its [Other] entry.
 */
#include "app/lang/language.h"

namespace kest {
namespace {

constexpr int kLowestStoredLanguage = 1;
constexpr int kHighestStoredLanguage = 30;

}  // namespace

void Language::Load(std::optional<LanguageFile> file, std::optional<int> langSetting) {
  // Values outside 1 to 30 leave the current language as it was.
  if (langSetting && *langSetting >= kLowestStoredLanguage &&
      *langSetting <= kHighestStoredLanguage)
    SetCurrentLanguage(*langSetting);
  file_ = std::move(file);
}

const QStringList& Language::Names() const {
  static const QStringList kNone;
  return file_ ? file_->names : kNone;
}

const QStringList& Language::Lines() const {
  static const QStringList kNone;
  return file_ ? file_->lines : kNone;
}

QString Language::TranslateText(const QString& text) const {
  const int language = CurrentLanguage();
  // Language 0 is the built-in one; a negative number has no piece.
  if (!file_ || language <= 0) return text;
  for (const OtherText& other : file_->otherTexts) {
    // The first entry whose name matches, ignoring letter case, decides the result.
    if (other.name.compare(text, Qt::CaseInsensitive) != 0) continue;
    if (other.value.isEmpty()) return text;
    // Piece number `language` from 1, or the last piece when there are fewer.
    FieldCursor cursor(other.value, u'|');
    QStringView taken;
    // With value "a|b", language 1 gives a and language 3 gives b, the last piece.
    for (int i = 0; i < language; ++i) {
      const auto piece = cursor.Next();
      if (!piece) break;
      taken = *piece;
    }
    return taken.toString();
  }
  return text;
}

Language& ProgramLanguage() {
  static Language language;
  return language;
}

QString TranslateText(const QString& text) { return ProgramLanguage().TranslateText(text); }

const QStringList& LanguageNames() { return ProgramLanguage().Names(); }

}  // namespace kest
