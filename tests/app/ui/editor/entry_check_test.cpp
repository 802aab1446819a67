// What the entry dialog accepts in each mode, and the message for what it refuses.
#include "app/ui/editor/entry_check.h"

#include <gtest/gtest.h>

#include <string>

namespace kest {
namespace {

// why is printed in the trace so that a failing case can be identified.
struct EntryCase {
  const char* why;
  const char* text;
  bool accepted;
};

// An accepted case must yield no problem. A refused case must yield exactly the mode's one
// message, so every refusal in a mode shares the same text.
void ExpectEntries(InputMode mode, const char* message, std::initializer_list<EntryCase> cases) {
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": \"" + c.text + "\"");
    const std::optional<std::string> problem = EntryProblem(mode, c.text);
    if (c.accepted) {
      EXPECT_EQ(problem, std::nullopt);
    } else {
      EXPECT_EQ(problem, std::optional<std::string>(message));
    }
  }
}

TEST(EntryCheck, Addresses) {
  // An address is accepted here with four numeric parts, a first part from 1 to 223, and the last
  // two parts not both 0.
  ExpectEntries(InputMode::kAddress, "IP地址格式不对,请重新输入",
                {
                    {"an ordinary address", "192.168.1.1", true},
                    {"the lowest first part", "1.0.0.1", true},
                    {"the highest first part and last parts", "223.255.255.255", true},
                    {"only the last part may be 0 when the third is not", "10.0.1.0", true},
                    {"leading zeros read as the number", "010.001.001.001", true},
                    {"first part 0", "0.1.2.3", false},
                    {"a multicast first part", "224.0.0.1", false},
                    {"third and fourth both 0", "10.1.0.0", false},
                    {"three parts", "1.2.3", false},
                    {"a fourth dot", "1.2.3.4.5", false},
                    {"a trailing dot", "1.2.3.4.", false},
                    {"an empty part", "1..2.3", false},
                    {"an empty last part", "1.2.3.", false},
                    {"a part above 255", "1.2.3.256", false},
                    {"a number too large to hold", "1.2.3.99999999999999999999", false},
                    {"four digits in a part: the stored address would be 0", "0010.1.1.1", false},
                    {"a letter", "1.2.3.a", false},
                    {"a blank", "1.2.3. 4", false},
                    {"a sign", "1.2.3.-4", false},
                    {"empty text", "", false},
                });
}

TEST(EntryCheck, Masks) {
  // A mask is accepted here with a first part of at least 224 and ones running unbroken from the
  // top bit. 240 is 11110000 and is accepted; 253 is 11111101, which has a hole, and is refused.
  ExpectEntries(InputMode::kMask, "子网掩码格式不对,请重新输入",
                {
                    {"a class C mask", "255.255.255.0", true},
                    {"all ones", "255.255.255.255", true},
                    {"the shortest mask the first part allows", "224.0.0.0", true},
                    {"a mask ending inside a part", "255.255.240.0", true},
                    {"a part above 255", "255.255.256.0", false},
                    {"a first part below 224", "192.255.255.0", false},
                    {"ones after a hole: no subnet", "255.0.255.0", false},
                    {"a hole inside a part", "255.255.253.0", false},
                    {"three parts", "255.255.255", false},
                    {"a letter", "255.255.x.0", false},
                });
}

TEST(EntryCheck, Ports) {
  // A port is accepted here as digits only with a value from 0 to 65535; leading zeros are
  // allowed.
  ExpectEntries(InputMode::kPort, "端口地址格式不对,请重新输入",
                {
                    {"the lowest port", "0", true},
                    {"the highest port", "65535", true},
                    {"leading zeros", "0080", true},
                    {"one above the highest", "65536", false},
                    {"far too large", "99999999999999999999999", false},
                    {"a dot", "8.0", false},
                    {"empty text", "", false},
                    {"a letter", "8a0", false},
                });
}

// With no mode there is no check, so even empty text passes.
TEST(EntryCheck, ModeNoneTakesAnything) {
  EXPECT_EQ(EntryProblem(InputMode::kNone, "anything at all"), std::nullopt);
  EXPECT_EQ(EntryProblem(InputMode::kNone, ""), std::nullopt);
}

TEST(EntryCheck, TypedCharacters) {
  // Digits pass whether or not the flag is set, while '.' passes only with the flag.
  for (char32_t digit = '0'; digit <= '9'; ++digit) {
    EXPECT_TRUE(KeyAccepted(digit, false));
    EXPECT_TRUE(KeyAccepted(digit, true));
  }
  EXPECT_TRUE(KeyAccepted('.', true));
  EXPECT_FALSE(KeyAccepted('.', false));
  EXPECT_TRUE(KeyAccepted(U'\b', false)) << "backspace";
  EXPECT_TRUE(KeyAccepted(U'\r', false)) << "Enter presses the default button";
  // Each of these is refused even with the flag, including the superscript one, which is not in
  // '0'-'9'.
  for (const char32_t other : {U'a', U'Z', U' ', U'-', U',', U'/', U'中', U'\u00b9'}) {
    EXPECT_FALSE(KeyAccepted(other, true)) << static_cast<std::uint32_t>(other);
  }
}

}  // namespace
}  // namespace kest
