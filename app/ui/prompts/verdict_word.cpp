#include "app/ui/prompts/verdict_word.h"

#include <QString>
#include <cstddef>

#include "app/lang/language.h"

namespace kest {
namespace {

constexpr std::size_t kWordPosition = 20;  // characters of "yyyy-mm-dd hh:mm:ss "

// The byte offset of character `index` of UTF-8 `text`, or its size when it is shorter.
std::size_t OffsetOfCharacter(std::string_view text, std::size_t index) {
  std::size_t characters = 0;
  for (std::size_t offset = 0; offset < text.size(); ++offset) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte belongs to the one before
    if (characters == index) return offset;
    ++characters;
  }
  return text.size();
}

const char* WordFor(std::uint32_t answer) {
  switch (answer) {
    case 0:
      return "许可 ";
    case 1:
      return "拦截 ";
    case 2:
      return "询问 ";
    default:
      return nullptr;
  }
}

}  // namespace

std::string InsertVerdictWord(std::string_view text, std::uint32_t answer) {
  const char* word = WordFor(answer);
  std::string result(text);
  if (word == nullptr) return result;
  const std::string translated = TranslateText(QString::fromUtf8(word)).toStdString();
  result.insert(OffsetOfCharacter(text, kWordPosition), translated);
  return result;
}

}  // namespace kest
