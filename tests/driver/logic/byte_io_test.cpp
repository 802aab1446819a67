/*
 * Tests the little-endian reading helpers and the packet rule record codec. A ByteReader fails for
 * good after its first short read. LoadLe refuses any offset whose width runs past the span. A
 * hand-built rule record decodes field by field, re-encodes to the same bytes, and is refused when
 * cut short.
 */
#include "driver/logic/byte_io.h"

#include <gtest/gtest.h>

#include <array>

#include "driver/logic/packet_rule.h"
#include "tests/driver/logic/fixtures.h"

namespace pylo::testing {
namespace {

TEST(ByteReader, FailureSticksAndReadsNothingPastTheEnd) {
  const std::array<std::byte, 6> bytes = {std::byte{1}, std::byte{2}, std::byte{3},
                                          std::byte{4}, std::byte{5}, std::byte{6}};
  ByteReader reader(bytes);
  std::uint32_t word = 0;
  std::uint32_t second = 0xAAAAAAAA;
  std::uint16_t half = 0;
  EXPECT_TRUE(reader.U32(word));
  // The bytes 01 02 03 04 read as 0x04030201, because the first byte is the lowest.
  EXPECT_EQ(word, 0x04030201u);
  // Four bytes are used and two remain, which is too few for a second U32.
  EXPECT_FALSE(reader.U32(second));
  EXPECT_EQ(second, 0xAAAAAAAAu) << "a failed read leaves its output alone";
  EXPECT_FALSE(reader.U16(half)) << "two bytes remain, but the reader has failed";
  EXPECT_FALSE(reader.Ok());
  // A failed reader reports nothing left, even though two bytes were never read.
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(LoadLe, OffsetsPastTheEndGiveNothing) {
  const std::array<std::byte, 4> bytes{};
  EXPECT_TRUE(LoadLe<std::uint32_t>(bytes, 0));
  // Offset 1 plus a width of 4 ends at byte 5, past a 4-byte span.
  EXPECT_FALSE(LoadLe<std::uint32_t>(bytes, 1));
  // An offset equal to the size leaves no byte, even for a one-byte load.
  EXPECT_FALSE(LoadLe<std::uint8_t>(bytes, 4));
  // Offset plus width would wrap around past zero here, and the load is still refused.
  EXPECT_FALSE(LoadLe<std::uint8_t>(bytes, SIZE_MAX));
}

TEST(PacketRuleRecord, DecodesEveryFieldAtItsOffset) {
  Rule fixture{.protocol = 3,
               .action = 1,
               .direction = 6,
               .flags = 9,
               .ruleId = 0x01020304,
               .blockedHits = 5,
               .passedHits = 6,
               .local = Range(0x0A0B0C0D, 0x01010101),
               .second = List(2, 7),
               .third = Single(0xC0A80001),
               .fourth = Single(Port(443)),
               .programName = "ssh",
               .textOffset = 0xDEADBEEF};
  const Bytes bytes = RuleBytes(fixture);
  const auto rule = DecodePacketRule(bytes);
  ASSERT_TRUE(rule);
  // Unary plus turns each field into a plain integer value, so the comparison binds no reference
  // to the field and small types print as numbers.
  EXPECT_EQ(+rule->protocol, 3u);
  EXPECT_EQ(+rule->action, 1u);
  EXPECT_EQ(+rule->direction, 6u);
  EXPECT_EQ(+rule->flags, 9u);
  EXPECT_EQ(+rule->ruleId, 0x01020304u);
  EXPECT_EQ(+rule->blockedHits, 5u);
  EXPECT_EQ(+rule->passedHits, 6u);
  // Range in the fixture decodes as mode 2 and List as mode 1.
  EXPECT_EQ(+rule->localAddress.mode, 2);
  EXPECT_EQ(+rule->localAddress.first, 0x0A0B0C0Du);
  EXPECT_EQ(+rule->localAddress.second, 0x01010101u);
  EXPECT_EQ(+rule->condition2.mode, 1);
  EXPECT_EQ(+rule->condition2.second, 7u);
  EXPECT_EQ(+rule->condition3.first, 0xC0A80001u);
  EXPECT_EQ(+rule->condition4.first, Port(443));
  EXPECT_STREQ(rule->programName, "ssh");
  EXPECT_EQ(+rule->textOffset, 0xDEADBEEFu);

  const auto encoded = EncodePacketRule(*rule);
  // The re-encoded record is compared against the start of the fixture bytes, over the encoded
  // length.
  EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), bytes.begin()));
  // A record is 100 bytes, since an insert request is 8 + record + 4 = 112 with no values, so 99
  // bytes decode to nothing.
  EXPECT_FALSE(DecodePacketRule(ByteSpan(bytes).first(99)));
}

}  // namespace
}  // namespace pylo::testing
