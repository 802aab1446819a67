/*
 * Installs Qt's own qtbase translation for the chosen language. A language number becomes a
 * locale, either the built-in Chinese one or one found from the language file's name. The
 * translator loaded for it replaces the previous one, and a function-local static owns it while it
 * stays installed.
 */
#include "app/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace kest {
namespace {

constexpr char kBuiltInLocale[] = "zh_CN";

// A language's name as the language file gives it, matched against Qt's names of languages, in
// English and in the language itself.
QString LocaleOfName(const QString& name) {
  const QString wanted = name.trimmed();
  if (wanted.isEmpty()) return {};
  const QLocale byCode(wanted);
  // A name containing an underscore that Qt parses as a real language is taken as a locale code,
  // so "de_DE" gives "de_DE". A plain name such as "English" falls through to the search by
  // language name.
  if (byCode.language() != QLocale::C && wanted.contains(QLatin1Char('_'))) return byCode.name();
  for (int value = QLocale::AnyLanguage + 1; value <= QLocale::LastLanguage; ++value) {
    const auto language = static_cast<QLocale::Language>(value);
    const QLocale locale(language);
    if (locale.language() != language) continue;  // no data for it
    if (QLocale::languageToString(language).compare(wanted, Qt::CaseInsensitive) == 0 ||
        locale.nativeLanguageName().compare(wanted, Qt::CaseInsensitive) == 0)
      return locale.name();
  }
  return {};
}

std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

}  // namespace

QString QtTranslationLocale(int language, const QStringList& languageNames) {
  if (language == 0) return QString::fromLatin1(kBuiltInLocale);
  if (language < 0 || language >= languageNames.size()) return {};
  return LocaleOfName(languageNames[language]);
}

bool InstallQtTranslations(const QString& locale) {
  std::unique_ptr<QTranslator>& installed = Installed();
  // The old translator goes first, so a failed load or an English locale leaves Qt's untranslated
  // texts rather than the previous language.
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  if (locale.isEmpty() || locale.startsWith(QLatin1String("en"))) return false;
  auto translator = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"), folder))
    return false;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

}  // namespace kest
