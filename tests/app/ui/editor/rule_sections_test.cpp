// Conditions stored from the texts of their page and shown back, and the name a chosen
// program gets.
#include "app/ui/editor/rule_sections.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/link/address_text.h"
#include "app/ui/editor/program_path.h"
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

std::uint32_t Ip(const char* text) { return TextToAddress(text); }
// PortsStored writes one expectation as 0x5000 for port 80, which pins the network byte order
// independently of this helper.
std::uint32_t Port(int port) { return TextToPort(std::to_string(port)); }

// Expected result of a store; in these tables mode 0 with first 0 is any, mode 0 with a value is a
// single, mode 1 is a list whose first holds the count, and mode 2 is a range with the higher end
// in first.
struct Stored {
  std::uint8_t mode;
  std::uint32_t first;
  std::uint32_t second;
  std::vector<std::uint32_t> values;
};

void ExpectStored(const pylo::MatchSpec& condition, const std::vector<std::uint32_t>& values,
                  const Stored& expected) {
  // Packed fields are read into aligned copies.
  EXPECT_EQ(std::uint8_t{condition.mode}, expected.mode);
  EXPECT_EQ(std::uint32_t{condition.first}, expected.first);
  EXPECT_EQ(std::uint32_t{condition.second}, expected.second);
  EXPECT_EQ(values, expected.values);
}

// A section that held a list of three before it is stored again.
struct Previous {
  pylo::MatchSpec condition{1, 3, 0x55};  // a stale reference, gone with the list
  // Values 7, 8, 9 must not survive any store: every expectation lists its own values, empty
  // unless the new condition is a list.
  std::vector<std::uint32_t> values{7, 8, 9};
};

TEST(RuleSections, AddressesStored) {
  const struct {
    const char* why;
    AddressSectionText text;
    Stored stored;
  } cases[] = {
      {"all", {AddressMode::kAll, "1.2.3.4", "5.6.7.8", {"9.9.9.9"}}, {0, 0, 0, {}}},
      {"a single address", {AddressMode::kSingle, "10.0.0.1", "", {}}, {0, Ip("10.0.0.1"), 0, {}}},
      {"a single address that cannot be read is any",
       {AddressMode::kSingle, "1.2.x.4", "", {}},
       {0, 0, 0, {}}},
      {"a range in order",
       {AddressMode::kRange, "10.0.0.1", "200.0.0.1", {}},
       {2, Ip("200.0.0.1"), Ip("10.0.0.1"), {}}},
      {"a reversed range is put in order",
       {AddressMode::kRange, "10.0.0.9", "10.0.0.1", {}},
       {2, Ip("10.0.0.9"), Ip("10.0.0.1"), {}}},
      {"a range with both ends 0 is any", {AddressMode::kRange, "", "0.0.0.0", {}}, {0, 0, 0, {}}},
      {"a range with one end 0 keeps the 0",
       {AddressMode::kRange, "", "10.0.0.1", {}},
       {2, Ip("10.0.0.1"), 0, {}}},
      {"a subnet becomes its range",
       {AddressMode::kSubnet, "192.168.1.77", "255.255.255.0", {}},
       {2, Ip("192.168.1.255"), Ip("192.168.1.0"), {}}},
      {"a mask with a hole is widened",
       {AddressMode::kSubnet, "10.1.2.3", "255.0.255.0", {}},
       {2, Ip("10.1.2.255"), Ip("10.1.2.0"), {}}},
      {"a list of one is a single value",
       {AddressMode::kList, "", "", {"1.1.1.1"}},
       {0, Ip("1.1.1.1"), 0, {}}},
      {"a list of two",
       {AddressMode::kList, "", "", {"1.1.1.1", "2.2.2.2"}},
       {1, 2, 0, {Ip("1.1.1.1"), Ip("2.2.2.2")}}},
      {"an empty list is any", {AddressMode::kList, "9.9.9.9", "", {}}, {0, 0, 0, {}}},
  };
  // SCOPED_TRACE attaches the case's `why` to every failure reported inside this pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh Previous per case, so each store starts over a three-entry list with a stale
    // reference.
    Previous previous;
    StoreAddressSection(c.text, previous.condition, previous.values);
    ExpectStored(previous.condition, previous.values, c.stored);
  }
}

// 1000 stored with the byte order that gives 0x5000 for port 80 is 0xE803 and 40000 is 0x409C, so
// ranking the stored words would put 1000 high; expecting Port(40000) in first shows the order
// goes by port value.
TEST(RuleSections, PortsStored) {
  const struct {
    const char* why;
    PortSectionText text;
    Stored stored;
  } cases[] = {
      {"all", {PortMode::kAll, "80", "90", {"1"}}, {0, 0, 0, {}}},
      {"a single port, network order", {PortMode::kSingle, "80", "", {}}, {0, 0x5000, 0, {}}},
      {"a port without digits is any", {PortMode::kSingle, "http", "", {}}, {0, 0, 0, {}}},
      {"a range 1000 to 40000 keeps its order",
       {PortMode::kRange, "1000", "40000", {}},
       {2, Port(40000), Port(1000), {}}},
      {"a reversed range by value, not by bytes",
       {PortMode::kRange, "40000", "256", {}},
       {2, Port(40000), Port(256), {}}},
      {"a list of one is a single port", {PortMode::kList, "", "", {"53"}}, {0, Port(53), 0, {}}},
      {"a list",
       {PortMode::kList, "", "", {"80", "8080", "443"}},
       {1, 3, 0, {Port(80), Port(8080), Port(443)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Previous previous;
    StorePortSection(c.text, previous.condition, previous.values);
    ExpectStored(previous.condition, previous.values, c.stored);
  }
}

// An unchecked choice stores any whatever addresses come with it; checked with none is any as
// well, one address is a single, two or more a list with the count in first.
TEST(RuleSections, LocalAddressesStored) {
  Previous off;
  StoreLocalAddresses(false, {"10.0.0.2"}, off.condition, off.values);
  ExpectStored(off.condition, off.values, {0, 0, 0, {}});
  Previous none;
  StoreLocalAddresses(true, {}, none.condition, none.values);
  ExpectStored(none.condition, none.values, {0, 0, 0, {}});
  Previous one;
  StoreLocalAddresses(true, {"10.0.0.2"}, one.condition, one.values);
  ExpectStored(one.condition, one.values, {0, Ip("10.0.0.2"), 0, {}});
  Previous two;
  StoreLocalAddresses(true, {"10.0.0.2", "172.16.0.1"}, two.condition, two.values);
  ExpectStored(two.condition, two.values, {1, 2, 0, {Ip("10.0.0.2"), Ip("172.16.0.1")}});
}

// Showing undoes storing: a range stored high end first comes back low end first in the page
// texts, and a list with count 2 comes back as its values' texts.
TEST(RuleSections, ConditionsShown) {
  using A = AddressSectionText;
  EXPECT_EQ(ShowAddressSection({0, 0, 0}, {}), (A{AddressMode::kAll, "", "", {}}));
  EXPECT_EQ(ShowAddressSection({0, Ip("1.2.3.4"), 0}, {}),
            (A{AddressMode::kSingle, "1.2.3.4", "", {}}));
  EXPECT_EQ(ShowAddressSection({2, Ip("10.0.0.9"), Ip("10.0.0.1")}, {}),
            (A{AddressMode::kRange, "10.0.0.1", "10.0.0.9", {}}));
  EXPECT_EQ(ShowAddressSection({1, 2, 0}, {Ip("1.1.1.1"), Ip("2.2.2.2")}),
            (A{AddressMode::kList, "", "", {"1.1.1.1", "2.2.2.2"}}));
  using P = PortSectionText;
  EXPECT_EQ(ShowPortSection({0, 0, 0}, {}), (P{PortMode::kAll, "", "", {}}));
  EXPECT_EQ(ShowPortSection({0, Port(80), 0}, {}), (P{PortMode::kSingle, "80", "", {}}));
  EXPECT_EQ(ShowPortSection({2, Port(40000), Port(1000)}, {}),
            (P{PortMode::kRange, "1000", "40000", {}}));
  EXPECT_EQ(ShowPortSection({1, 2, 0}, {Port(80), Port(8080)}),
            (P{PortMode::kList, "", "", {"80", "8080"}}));

  // Only any, a single or a list can be shown as local addresses; a range is reported as not
  // specified, which the round-trip test's local-range case relies on.
  EXPECT_FALSE(ShowLocalAddresses({0, 0, 0}, {}).specified);
  EXPECT_FALSE(ShowLocalAddresses({2, Ip("10.0.0.9"), Ip("10.0.0.1")}, {}).specified)
      << "a range of local addresses is not shown";
  const LocalAddressChoice one = ShowLocalAddresses({0, Ip("10.0.0.2"), 0}, {});
  EXPECT_TRUE(one.specified);
  EXPECT_EQ(one.addresses, std::vector<std::string>{"10.0.0.2"});
  const LocalAddressChoice list = ShowLocalAddresses({1, 2, 0}, {Ip("10.0.0.2"), Ip("1.1.1.1")});
  EXPECT_EQ(list.addresses, (std::vector<std::string>{"10.0.0.2", "1.1.1.1"}));
}

// The top byte of condition3.second must outlive two SetIcmpMasks calls, and the second call
// replaces the codes rather than adding to them: 0xFFFF becomes 1u << 3, that is 8.
TEST(RuleSections, IcmpMasksShareTheThirdCondition) {
  pylo::PacketRule rule{};
  rule.condition3.second = 0xAB000000;  // byte 54 is not the masks'
  SetIcmpMasks(rule, 0x80000101, 0xFFFF);
  EXPECT_EQ(pylo::IcmpTypes(rule), 0x80000101u);
  EXPECT_EQ(pylo::IcmpCodes(rule), 0xFFFFu);
  EXPECT_EQ(std::uint32_t{rule.condition3.second} >> 24, 0xABu);
  SetIcmpMasks(rule, 0xFFFFFFFF, 1u << 3);
  EXPECT_EQ(pylo::IcmpTypes(rule), 0xFFFFFFFFu);
  EXPECT_EQ(pylo::IcmpCodes(rule), 8u);
  // Checks where the masks land in the encoded bytes, not only through the IcmpTypes and IcmpCodes
  // accessors.
  const auto bytes = pylo::EncodePacketRule(rule);
  EXPECT_EQ(bytes[46], std::byte{0xFF}) << "types at rule offset 46, little-endian";
  EXPECT_EQ(bytes[50], std::byte{0x08}) << "codes at rule offset 50";
}

// A regular file, a symlink to it and a path through '..' all give the file's canonical path; a
// missing file, a folder, an empty path and a link to nothing give nullopt.
TEST(ProgramPath, RealPathOfTheChosenFile) {
  testing::TempFolder folder;
  const std::string program = folder.File("tool");
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // next line; no execute permission is ever set, so an existing plain file is enough.
  std::ofstream(program) << "#!/bin/sh\n";
  std::filesystem::create_directory(folder / "bin");
  std::filesystem::create_symlink(program, folder / "bin" / "alias");
  // canonical also resolves any links in the temp folder's own path, so the expected value is in
  // the same resolved form.
  const std::string real = std::filesystem::canonical(program).string();

  EXPECT_EQ(RealProgramPath(program), real);
  EXPECT_EQ(RealProgramPath(folder.File("bin/alias")), real) << "a link gives its target";
  EXPECT_EQ(RealProgramPath(folder.File("bin/../tool")), real);
  EXPECT_EQ(RealProgramPath(folder.File("missing")), std::nullopt);
  EXPECT_EQ(RealProgramPath(folder.Folder()), std::nullopt) << "a folder is no program";
  EXPECT_EQ(RealProgramPath(""), std::nullopt);
  // A link to a name never created, so its target cannot be resolved.
  std::filesystem::create_symlink(folder / "gone", folder / "dangling");
  EXPECT_EQ(RealProgramPath(folder.File("dangling")), std::nullopt);
}

// DaemonProgramName keeps the last path component, at most 26 bytes of it, and cuts only between
// UTF-8 characters.
TEST(ProgramPath, NameTheDaemonGivesTheProcess) {
  EXPECT_EQ(DaemonProgramName("/usr/bin/python3.11"), "python3.11");
  EXPECT_EQ(DaemonProgramName("curl"), "curl");
  // A 26-byte name is kept whole; a 30-byte one is cut to 26.
  EXPECT_EQ(DaemonProgramName("/opt/x/" + std::string(26, 'a')), std::string(26, 'a'));
  EXPECT_EQ(DaemonProgramName("/opt/x/" + std::string(30, 'b')), std::string(26, 'b'))
      << "the daemon keeps 26 bytes of the name";
  // 8 three-byte characters are 24 bytes; the ninth would end at byte 27.
  const std::string chinese = "程序程序程序程序程序";
  // The ten characters are 30 bytes; the result stops at 24 rather than splitting the ninth
  // character.
  EXPECT_EQ(DaemonProgramName("/opt/" + chinese), chinese.substr(0, 24));
}

}  // namespace
}  // namespace kest
