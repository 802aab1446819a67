/*
 * Turns the raw bytes of the language file into lines, and those lines into a LanguageFile and
 * window sections. DecodeLanguageLines checks the size limit, and DetectEncoding picks an encoding
 * from the byte-order mark. The decoder for that encoding refuses invalid input, and SplitLines
 * cuts the text while enforcing the line limits. ParseLanguageFile takes the names from the first
 * line and the name=value pairs after "[Other]". FormSection gives one window section's pairs, and
 * FieldCursor, SplitFields and FieldAt cut values into pieces.
 */
#include "app/lang/language_file.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <cstdint>

#include "driver/logic/byte_io.h"

namespace kest {
namespace {

enum class Encoding { kUtf16Le, kUtf16Be, kUtf8, kLocale };

struct Detected {
  Encoding encoding;
  std::size_t markSize;  // bytes of the byte-order mark
};

Detected DetectEncoding(pylo::ByteSpan bytes) {
  const auto firstTwo = pylo::LoadLe<std::uint16_t>(bytes, 0);
  if (firstTwo == 0xFEFF) return {Encoding::kUtf16Le, 2};  // FF FE
  if (firstTwo == 0xFFFE) return {Encoding::kUtf16Be, 2};  // FE FF
  const auto third = pylo::LoadLe<std::uint8_t>(bytes, 2);
  if (firstTwo == 0xBBEF && third == 0xBF) return {Encoding::kUtf8, 3};  // EF BB BF
  return {Encoding::kLocale, 0};
}

bool IsHighSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Qt's UTF-16 decoder lets half units and unpaired surrogates through, so the units are
// read and checked here.
std::optional<QString> DecodeUtf16(pylo::ByteSpan bytes, bool bigEndian) {
  // An odd byte count leaves half a unit, so the whole file is refused.
  if (bytes.size() % 2 != 0) return std::nullopt;
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size() / 2));
  pylo::ByteReader reader(bytes);
  bool highPending = false;
  std::uint16_t unit = 0;
  while (reader.Remaining() > 0 && reader.U16(unit)) {
    if (bigEndian) unit = __builtin_bswap16(unit);
    // A low surrogate must follow a high one, and only a low one may.
    if (IsLowSurrogate(unit) != highPending) return std::nullopt;
    highPending = IsHighSurrogate(unit);
    text.append(QChar(unit));
  }
  // A high surrogate as the last unit has no partner.
  if (highPending) return std::nullopt;
  return text;
}

std::optional<QString> DecodeEightBit(pylo::ByteSpan bytes, QStringConverter::Encoding encoding) {
  // Only the mark already removed counts as one; a second one stays in the text.
  QStringDecoder decoder(
      encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // Any sequence that is invalid in the encoding refuses the whole file, so no replacement
  // characters reach the text.
  if (decoder.hasError()) return std::nullopt;
  return text;
}

std::optional<QString> DecodeText(pylo::ByteSpan bytes) {
  const Detected detected = DetectEncoding(bytes);
  const pylo::ByteSpan body = bytes.subspan(detected.markSize);
  switch (detected.encoding) {
    case Encoding::kUtf16Le:
      return DecodeUtf16(body, false);
    case Encoding::kUtf16Be:
      return DecodeUtf16(body, true);
    case Encoding::kUtf8:
      return DecodeEightBit(body, QStringConverter::Utf8);
    case Encoding::kLocale:
      break;
  }
  return DecodeEightBit(body, QStringConverter::System);
}

bool AddLine(QStringList& lines, QStringView line) {
  // The count is checked before appending, so exactly kMaxLanguageFileLines lines pass and one
  // more line is refused.
  if (line.size() > kMaxLanguageLineChars || lines.size() >= kMaxLanguageFileLines) return false;
  lines.append(line.toString());
  return true;
}

std::optional<QStringList> SplitLines(QStringView text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    if (!AddLine(lines, text.sliced(start, i - start))) return std::nullopt;
    // CR LF counts as one break: skipping the LF keeps it from closing an extra empty line.
    // "a\r\nb" gives a and b, while "a\n\nb" gives a, an empty line and b.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // Text after the last break forms the last line. A text that ends in a break adds nothing more,
  // and the empty text gives no lines at all.
  if (start < text.size() && !AddLine(lines, text.sliced(start))) return std::nullopt;
  return lines;
}

}  // namespace

std::optional<QStringView> FieldCursor::Next() {
  if (done_) return std::nullopt;
  const qsizetype end = text_.indexOf(separator_, position_);
  // With no separator left, the rest is the last piece, so "a|" ends with an empty piece and the
  // empty text gives one.
  if (end < 0) {
    done_ = true;
    return text_.sliced(position_);
  }
  const QStringView piece = text_.sliced(position_, end - position_);
  position_ = end + 1;
  return piece;
}

QStringList SplitFields(QStringView text, QChar separator) {
  QStringList pieces;
  FieldCursor cursor(text, separator);
  while (const auto piece = cursor.Next()) pieces.append(piece->toString());
  return pieces;
}

std::optional<QStringView> FieldAt(QStringView text, QChar separator, qsizetype index) {
  if (index < 0) return std::nullopt;
  FieldCursor cursor(text, separator);
  for (qsizetype i = 0; i < index; ++i)
    if (!cursor.Next()) return std::nullopt;
  // For "x|y", index 1 gives y; index 2 gives none from this final Next.
  return cursor.Next();
}

std::optional<QStringList> DecodeLanguageLines(std::span<const std::byte> bytes) {
  if (bytes.size() > kMaxLanguageFileBytes) return std::nullopt;
  const auto text = DecodeText(bytes);
  if (!text) return std::nullopt;
  return SplitLines(*text);
}

std::optional<LanguageFile> ParseLanguageFile(std::span<const std::byte> bytes) {
  auto lines = DecodeLanguageLines(bytes);
  if (!lines) return std::nullopt;
  LanguageFile file;
  file.lines = std::move(*lines);
  if (!file.lines.isEmpty()) file.names = SplitFields(file.lines.front(), u'|');
  // Lines 2 and 3 have the same form as line 1; nothing reads them.
  const qsizetype other = file.lines.indexOf(QStringLiteral("[Other]"));
  // Only the first line that is exactly "[Other]" counts. Every later line with "=" is taken up to
  // the end of the file, including lines in sections after it.
  if (other >= 0) {
    for (qsizetype i = other + 1; i < file.lines.size(); ++i) {
      const QString& line = file.lines[i];
      const qsizetype equals = line.indexOf(u'=');
      if (equals < 0) continue;  // no name=value pair
      // The line is split at its first "=", so a value may hold "=" but a name may not; nothing is
      // trimmed.
      file.otherTexts.push_back({line.left(equals), line.mid(equals + 1)});
    }
  }
  return file;
}

std::vector<SectionLine> FormSection(const QStringList& lines, QStringView formName) {
  std::vector<SectionLine> section;
  // The header must equal a whole line exactly, letter case included.
  const QString header = u'[' + formName.toString() + u']';
  const qsizetype start = lines.indexOf(header);
  if (start < 0) return section;
  for (qsizetype i = start + 1; i < lines.size() && !lines[i].startsWith(u'['); ++i) {
    const QString& line = lines[i];
    if (line.isEmpty() || line.startsWith(u';')) continue;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;  // no name=value pair
    const QString name = line.left(equals);
    // Only the first dot splits, so "a.b.c=x" gives component a and property b.c; the component
    // keeps any blanks.
    const qsizetype dot = name.indexOf(u'.');
    SectionLine entry;
    if (dot >= 0) entry.component = name.left(dot);
    entry.property = (dot >= 0 ? name.mid(dot + 1) : name).trimmed();
    entry.value = line.mid(equals + 1);
    section.push_back(std::move(entry));
  }
  return section;
}

}  // namespace kest
