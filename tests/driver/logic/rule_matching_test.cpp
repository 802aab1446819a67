/*
 * Tests MatchAddress and MatchPort, which check a value against a MatchSpec against a pool of
 * values. Mode 0 is a single value where zero means any, mode 1 is a run of pool entries, mode 2
 * is an inclusive range, and any other mode never matches. Each table of cases pins down the
 * edges.
 */
#include "driver/logic/rule_matching.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/driver/logic/fixtures.h"

namespace pylo::testing {
namespace {

// For mode 2, `first` is the upper bound and `second` the lower. For mode 1, `first` is the count
// and `second` the starting index: Spec3(1, 2, 1) covers pool entries 1 and 2.
MatchSpec Spec3(std::uint8_t mode, std::uint32_t first, std::uint32_t second) {
  return MatchSpec{mode, first, second};
}

TEST(MatchAddress, Cases) {
  const std::vector<std::uint32_t> pool = {Ip("1.1.1.1"), Ip("10.0.0.5"), Ip("2.2.2.2")};
  const struct {
    const char* why;
    MatchSpec condition;
    const char* address;
    bool match;
  } kCases[] = {
      {"single zero matches any address", Spec3(0, 0, 0), "9.9.9.9", true},
      {"single value matches exactly", Spec3(0, Ip("10.0.0.5"), 0), "10.0.0.5", true},
      {"single value, other address", Spec3(0, Ip("10.0.0.5"), 0), "10.0.0.6", false},
      {"upper bound comes first", Spec3(2, Ip("10.0.0.9"), Ip("10.0.0.1")), "10.0.0.5", true},
      {"reversed bounds match nothing", Spec3(2, Ip("10.0.0.1"), Ip("10.0.0.255")), "10.0.0.5",
       false},
      {"bounds are inclusive, upper", Spec3(2, Ip("10.0.0.9"), Ip("10.0.0.1")), "10.0.0.9", true},
      {"bounds are inclusive, lower", Spec3(2, Ip("10.0.0.9"), Ip("10.0.0.1")), "10.0.0.1", true},
      {"ranges compare in numeric order", Spec3(2, Ip("10.0.0.255"), Ip("9.255.255.255")),
       "10.0.0.5", true},
      {"numeric order across the low byte", Spec3(2, Ip("10.0.1.0"), Ip("10.0.0.200")),
       "10.0.0.255", true},
      {"below the lower bound", Spec3(2, Ip("10.0.1.0"), Ip("10.0.0.200")), "10.0.0.199", false},
      {"list finds its entry", Spec3(1, 2, 1), "2.2.2.2", true},
      {"list starts at its first entry", Spec3(1, 2, 1), "1.1.1.1", false},
      {"empty list matches nothing", Spec3(1, 0, 0), "1.1.1.1", false},
      {"an empty list starting past the pool matches nothing", Spec3(1, 0, 0x2C0000), "1.1.1.1",
       false},
      {"a list past the pool matches nothing", Spec3(1, 3, 1), "2.2.2.2", false},
      {"unknown mode never matches", Spec3(3, 0, 0), "1.1.1.1", false},
  };
  // A list reaching past the pool matches nothing, even for an entry inside it, as Spec3(1, 3, 1)
  // shows for 2.2.2.2. An empty list matches nothing wherever it starts.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(MatchAddress(c.condition, Ip(c.address), pool), c.match);
  }
}

TEST(MatchPort, Cases) {
  // The third slot holds 443 with 0x1234 in its high half, so a whole-slot comparison sees it
  // differ from a plain 443.
  const std::vector<std::uint32_t> pool = {Port(53), Port(8080), 0x12340000u | Port(443)};
  const struct {
    const char* why;
    MatchSpec condition;
    std::uint16_t port;
    bool match;
  } kCases[] = {
      {"single zero is any port", Spec3(0, 0, 0), 1234, true},
      {"single port", Spec3(0, Port(80), 0), 80, true},
      {"single port, other", Spec3(0, Port(80), 0), 81, false},
      {"single compares the whole slot", Spec3(0, 0x10000u | Port(80), 0), 80, false},
      {"range, upper first, numeric order", Spec3(2, Port(1024), Port(255)), 256, true},
      {"range ignores the slot's high half", Spec3(2, 0xFFFF0000u | Port(1024), Port(255)), 300,
       true},
      {"range upper bound inclusive", Spec3(2, Port(1024), Port(255)), 1024, true},
      {"range, above", Spec3(2, Port(1024), Port(255)), 1025, false},
      {"reversed range matches nothing", Spec3(2, Port(255), Port(1024)), 300, false},
      {"list entry", Spec3(1, 2, 0), 8080, true},
      {"list entries compare whole slots", Spec3(1, 3, 0), 443, false},
      {"list miss", Spec3(1, 2, 0), 443, false},
      {"an empty list starting past the pool matches nothing", Spec3(1, 0, 0x2C0000), 53, false},
  };
  // A single value and list entries compare the whole 32-bit slot, while a range looks only at the
  // low half.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(MatchPort(c.condition, Port(c.port), pool), c.match);
  }
}

}  // namespace
}  // namespace pylo::testing
