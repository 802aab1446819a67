// Random bytes from a command client, fed whole and in random pieces. Promises checked:
//  - every text delivered holds no NUL, is at most the command limit and is valid UTF-8 that
//    encodes back to exactly the bytes it came from, in order, from the start of the input;
//  - how the bytes are cut into reads changes nothing that is delivered;
//  - once refused, a connection delivers nothing more.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/ui/commands/command_channel.h"

namespace {

std::vector<QString> FeedInPieces(const QByteArray& input, const std::uint8_t* cuts,
                                  std::size_t cutCount) {
  kest::CommandBuffer buffer;
  std::vector<QString> texts;
  qsizetype at = 0;
  std::size_t cut = 0;
  bool refused = false;
  while (at < input.size()) {
    const qsizetype length = cutCount == 0 ? input.size() : 1 + cuts[cut++ % cutCount] % 64;
    const std::size_t before = texts.size();
    const bool taken = buffer.Feed(input.mid(at, length), texts);
    if (refused && texts.size() != before) std::abort();
    refused = refused || !taken;
    at += length;
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cutCount = data[0] % 16;
  if (size < 1 + cutCount) return 0;
  const std::uint8_t* cuts = data + 1;
  const QByteArray input(reinterpret_cast<const char*>(data + 1 + cutCount),
                         static_cast<qsizetype>(size - 1 - cutCount));

  const std::vector<QString> whole = FeedInPieces(input, nullptr, 0);
  if (FeedInPieces(input, cuts, cutCount) != whole) std::abort();

  QByteArray delivered;
  for (const QString& text : whole) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\0') || bytes.size() + 1 > kest::kMaxCommandBytes) std::abort();
    delivered += bytes;
    delivered += '\0';
  }
  if (!input.startsWith(delivered)) std::abort();
  return 0;
}
