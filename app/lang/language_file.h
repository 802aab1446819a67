// The language file: decoding, its lines, the language names, the "[Other]" texts and the
// window sections. Plain logic over bytes; the file itself is read by language_file_loader.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace kest {

// A file beyond either limit is no language file: a real one holds a few thousand lines for
// five windows, whatever the number of languages side by side.
inline constexpr std::size_t kMaxLanguageFileBytes = 4 * 1024 * 1024;
inline constexpr qsizetype kMaxLanguageFileLines = 65536;
inline constexpr qsizetype kMaxLanguageLineChars = 65536;

// The pieces of `text` between separators: "a|b|" gives a, b and an empty piece, and the
// empty text gives one empty piece.
QStringList SplitFields(QStringView text, QChar separator);

// Walks the pieces of a text one at a time, as SplitFields lists them, so that a long value
// is never split whole just to take one piece of it.
class FieldCursor {
 public:
  FieldCursor(QStringView text, QChar separator) : text_(text), separator_(separator) {}
  std::optional<QStringView> Next();

 private:
  QStringView text_;
  QChar separator_;
  qsizetype position_ = 0;
  bool done_ = false;
};

// Piece number `index` (from 0) of `text`; none when the text has fewer pieces or the index
// is negative.
std::optional<QStringView> FieldAt(QStringView text, QChar separator, qsizetype index);

// One line of the "[Other]" section: a built-in text and its translations.
struct OtherText {
  QString name;   // the built-in text, trailing blanks included
  QString value;  // translations for languages 1, 2, ... separated by "|"
};

struct LanguageFile {
  QStringList lines;
  QStringList names;  // the pieces of line 1; empty when the file has no line at all
  std::vector<OtherText> otherTexts;
};

// The file's text split into lines at CR LF, LF or CR (a final line break ends the last
// line, it does not start another). A byte-order mark selects UTF-16 LE, UTF-16 BE or UTF-8;
// without one the bytes are read in the locale's charset. None when the bytes are not valid
// in their encoding or the file exceeds a limit above: such a file is refused whole.
std::optional<QStringList> DecodeLanguageLines(std::span<const std::byte> bytes);

std::optional<LanguageFile> ParseLanguageFile(std::span<const std::byte> bytes);

// One name=value line of a window section.
struct SectionLine {
  std::optional<QString> component;  // none: the window itself
  QString property;                  // blanks around it removed
  QString value;                     // one text per language, separated by "|"
};

// The lines of the first section "[" + formName + "]": up to the next line that begins with
// "[", without empty lines, lines beginning with ";" and lines that have no "=".
std::vector<SectionLine> FormSection(const QStringList& lines, QStringView formName);

}  // namespace kest
