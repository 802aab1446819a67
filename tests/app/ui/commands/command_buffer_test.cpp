/*
 * Checks how CommandBuffer cuts incoming bytes into NUL-terminated UTF-8 texts. Feed appends each
 * complete text to the caller's vector and keeps an unfinished tail for the next call. It returns
 * false on an overlong or malformed text, after which the same buffer refuses everything. Texts
 * completed before a fault are still delivered.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <vector>

#include "app/ui/commands/command_channel.h"

namespace kest {
namespace {

// An explicit size keeps embedded NUL bytes, which the plain const char* constructor would stop
// at.
QByteArray Bytes(const char* data, qsizetype size) { return QByteArray(data, size); }

TEST(CommandBufferTest, SplitsTextsAtTheirNul) {
  const struct {
    const char* why;
    std::vector<QByteArray> pieces;
    std::vector<QString> expected;
    bool partialLeft;
  } cases[] = {
      {"one text", {Bytes("quit\0", 5)}, {"quit"}, false},
      {"two texts in one piece",
       {Bytes("show option\0quit\0", 17)},
       {"show option", "quit"},
       false},
      {"a text split across reads", {Bytes("qu", 2), Bytes("it\0sh", 5)}, {"quit"}, true},
      {"no NUL yet: nothing delivered", {Bytes("quit", 4)}, {}, true},
      {"an empty text is still a text", {Bytes("\0", 1)}, {""}, false},
      {"UTF-8 text", {QByteArray("打开") + '\0'}, {QString::fromUtf8("打开")}, false},
      {"a byte-order mark is kept, so it cannot pass for \"quit\"",
       {Bytes("\xef\xbb\xbfquit\0", 8)},
       {QString(QChar(0xfeff)) + "quit"},
       false},
  };
  for (const auto& c : cases) {
    CommandBuffer buffer;
    std::vector<QString> texts;
    for (const auto& piece : c.pieces) EXPECT_TRUE(buffer.Feed(piece, texts)) << c.why;
    EXPECT_EQ(texts, c.expected) << c.why;
    EXPECT_EQ(buffer.HasPartialText(), c.partialLeft) << c.why;
  }
}

TEST(CommandBufferTest, TheLongestTextFitsTheLimitWithItsNul) {
  CommandBuffer buffer;
  std::vector<QString> texts;
  // The limit counts the NUL: kMaxCommandBytes - 1 text bytes plus the NUL fit, and one byte more
  // is refused.
  const QByteArray longest(kMaxCommandBytes - 1, 'a');
  EXPECT_TRUE(buffer.Feed(longest + '\0', texts));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].size(), kMaxCommandBytes - 1);
}

TEST(CommandBufferTest, RefusesMalformedInputWhole) {
  const struct {
    const char* why;
    QByteArray input;
    std::vector<QString> deliveredFirst;
  } cases[] = {
      {"one byte too long, NUL present", QByteArray(kMaxCommandBytes, 'a') + '\0', {}},
      {"too long without a NUL: it can never end in time", QByteArray(kMaxCommandBytes, 'a'), {}},
      {"not UTF-8", Bytes("\xff\xfequit\0", 7), {}},
      {"a truncated UTF-8 sequence", Bytes("\xe6\x89\0", 3), {}},
      {"texts complete before the fault are kept", Bytes("quit\0\xff\0", 7), {"quit"}},
  };
  for (const auto& c : cases) {
    CommandBuffer buffer;
    std::vector<QString> texts;
    EXPECT_FALSE(buffer.Feed(c.input, texts)) << c.why;
    EXPECT_EQ(texts, c.deliveredFirst) << c.why;
    // Once refused, a well-formed text on the same connection is not taken either.
    EXPECT_FALSE(buffer.Feed(Bytes("quit\0", 5), texts)) << c.why;
    EXPECT_EQ(texts, c.deliveredFirst) << c.why;
  }
}

TEST(CommandBufferTest, AnOverlongTextIsRefusedEvenInSmallPieces) {
  CommandBuffer buffer;
  std::vector<QString> texts;
  bool accepted = true;
  // Feeding 100-byte pieces with no NUL must be refused once the running length can no longer end
  // within the limit, before all the bytes have arrived.
  for (qsizetype i = 0; i < kMaxCommandBytes && accepted; i += 100)
    accepted = buffer.Feed(QByteArray(100, 'a'), texts);
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(texts.empty());
}

}  // namespace
}  // namespace kest
