/*
 * Tests the conversions between text and the address and port values as records hold them:
 * addresses with the first octet in the low byte, ports byte-swapped. It also tests turning an
 * address and mask into a low/high range, ordering ranges and building port texts with service
 * names.
 */
#include "app/link/address_text.h"

#include <gtest/gtest.h>

#include "app/link/port_text.h"

namespace kest {
namespace {

// Builds an address as the records hold it: the first octet in the low byte.
std::uint32_t Octets(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  // For example Octets(10, 0, 0, 1) gives 0x0100000A.
  return a | (b << 8) | (c << 16) | (d << 24);
}
// Swaps the two bytes of a port to give the stored form these functions read and write.
std::uint16_t Net(std::uint16_t port) { return __builtin_bswap16(port); }

TEST(TextToAddress, Cases) {
  const struct {
    const char* text;
    std::uint32_t address;
  } kCases[] = {
      {"192.168.1.20", Octets(192, 168, 1, 20)},
      {"1.2", Octets(0, 0, 1, 2)},
      {"1.2.3.4.5", Octets(2, 3, 4, 5)},
      {" 10. 0.0 .1", Octets(10, 0, 0, 1)},
      {"1.2.3.256", 0},
      {"1.2.x.4", 0},
      {"", 0},
      {"1.2.3.0004", 0},  // a fourth digit in one part
      {"255.255.255.255", Octets(255, 255, 255, 255)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToAddress(c.text), c.address);
  }
}

TEST(AddressToText, FirstOctetFirst) {
  EXPECT_EQ(AddressToText(Octets(10, 0, 0, 254)), "10.0.0.254");
  EXPECT_EQ(AddressToText(0), "0.0.0.0");
}

// Non-digits are skipped, so "8a0" is 80. The value wraps at 65536: 70000 - 65536 = 4464. Empty
// text gives 0.
TEST(TextToPort, DigitsOnlyAndWrapping) {
  EXPECT_EQ(TextToPort("80"), Net(80));
  EXPECT_EQ(TextToPort("8a0"), Net(80));
  EXPECT_EQ(TextToPort("70000"), Net(4464));
  EXPECT_EQ(TextToPort(""), 0u);
  EXPECT_EQ(PortToText(Net(443)), "443");
}

TEST(SubnetToRange, Cases) {
  const struct {
    const char* why;
    std::uint32_t address, mask, low, high;
  } kCases[] = {
      {"a /24", Octets(192, 168, 1, 77), Octets(255, 255, 255, 0), Octets(192, 168, 1, 0),
       Octets(192, 168, 1, 255)},
      {"a mask with a hole is widened", Octets(10, 1, 2, 3), Octets(255, 0, 255, 0),
       Octets(10, 1, 2, 0), Octets(10, 1, 2, 255)},
      {"mask 0 is everything", Octets(1, 2, 3, 4), 0, 0, Octets(255, 255, 255, 255)},
      {"a host mask", Octets(1, 2, 3, 4), Octets(255, 255, 255, 255), Octets(1, 2, 3, 4),
       Octets(1, 2, 3, 4)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    std::uint32_t address = c.address, mask = c.mask;
    SubnetToRange(address, mask);
    EXPECT_EQ(AddressToText(address), AddressToText(c.low));
    EXPECT_EQ(AddressToText(mask), AddressToText(c.high));
  }
}

TEST(OrderRange, ComparesInHostOrder) {
  std::uint32_t low = Octets(10, 0, 0, 9), high = Octets(9, 255, 255, 255);
  OrderRange(low, high);
  EXPECT_EQ(AddressToText(low), "9.255.255.255");
  EXPECT_EQ(AddressToText(high), "10.0.0.9");
  std::uint32_t lowPort = Net(1024), highPort = Net(255);
  OrderRange(lowPort, highPort);
  EXPECT_EQ(PortToText(lowPort), "255");
  OrderRange(lowPort, highPort);
  EXPECT_EQ(PortToText(lowPort), "255") << "an ordered range stays";
}

// A named port reads name(number) in one form and number(name) in the other. 2350 and 2302 show
// their name only in the named form. The blank in "ntp " is kept.
TEST(PortTexts, Cases) {
  const struct {
    std::uint16_t port;
    const char* named;
    const char* numbered;
  } kCases[] = {
      {80, "http(80)", "80(http)"},
      {8080, "8080", "8080"},
      {2350, "ddad(2350)", "2350"},
      {2302, "ddad(2302)", "2302"},
      {2401, "2401", "2401"},
      {123, "ntp (123)", "123(ntp )"},
      {47624, "dde(47624)", "47624(dde)"},
      {0, "loopback(0)", "0(loopback)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(NamedPortText(Net(c.port)), c.named);
    EXPECT_EQ(NumberedPortText(Net(c.port)), c.numbered);
  }
  EXPECT_EQ(PortSuffix(Net(1025)), ":1025");
}

}  // namespace
}  // namespace kest
