// What rule files hold: records loaded as they stand, whatever their group, and what the
// format cannot hold refused whole, never cut.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/link/rule_files.h"
#include "app/link/rule_pool.h"
#include "driver/logic/packet_rule_set.h"
#include "tests/app/link/rule_file_fixtures.h"

namespace kest::testing {
namespace {

constexpr std::size_t kPayload = 16;
// Records of PacketFileFixture(), payload offsets: the IP rule and the second TCP rule.
constexpr std::size_t kIpRecord = 56, kSecondTcpRecord = 395;

// The fixture with one stored record's protocol changed, its CRC made right again.
Bytes WithStoredProtocol(std::size_t record, std::uint32_t protocol) {
  Bytes file = PacketFileFixture();
  PutLe(file, kPayload + record + 1, protocol, 4);
  Reseal(file);
  return file;
}

std::vector<std::uint32_t> TableIds(const pylo::PacketRuleSet& set, pylo::RuleProtocol table) {
  std::vector<std::uint32_t> ids;
  for (const pylo::PacketRule& rule : set.Table(table)) ids.push_back(rule.ruleId);
  return ids;
}

TEST(RuleFileAsStored, AGroupHoldingAnotherProtocolsRuleLoadsAndIsPlacedByItsOwn) {
  // The TCP group's second record says UDP: its four lists are read as a UDP rule's.
  TempFolder folder;
  WriteBytes(folder.File("rulep.dat"), WithStoredProtocol(kSecondTcpRecord, 4));
  PacketRuleList list;
  ASSERT_TRUE(LoadPacketRuleFile(folder.File("rulep.dat"), list));
  const auto rules = list.Snapshot();
  ASSERT_EQ(rules.size(), 5u);
  EXPECT_EQ(rules[3].rule.ruleId, 104u);  // where the file had it
  EXPECT_EQ(rules[3].rule.protocol, 4u);
  EXPECT_EQ(rules[3].Values(PacketList::kRemotePort),
            (std::vector<std::uint32_t>{Port(443), Port(8443)}));

  // The upload and the save put it with the UDP rules, behind the one before it in the list.
  const auto set = pylo::PacketRuleSet::FromBlock(BuildPacketRuleBlock(rules));
  ASSERT_TRUE(set);
  EXPECT_EQ(TableIds(*set, pylo::RuleProtocol::kTcp), std::vector<std::uint32_t>{103});
  EXPECT_EQ(TableIds(*set, pylo::RuleProtocol::kUdp), (std::vector<std::uint32_t>{104, 105}));
  ASSERT_TRUE(SavePacketRules(folder.Path(), list));
  PacketRuleList again;
  ASSERT_TRUE(LoadPacketRuleFile(folder.File("rulep.dat"), again));
  const auto reloaded = again.Snapshot();
  ASSERT_EQ(reloaded.size(), 5u);
  EXPECT_EQ(reloaded[3], rules[3]);
  EXPECT_EQ(reloaded[4].rule.ruleId, 105u);
}

TEST(RuleFileAsStored, ARuleOfNoProtocolStaysInTheListButIsNeitherSavedNorUploaded) {
  TempFolder folder;
  WriteBytes(folder.File("rulep.dat"), WithStoredProtocol(kIpRecord, 7));
  PacketRuleList list;
  PacketRuleItem resident;  // an IGMP rule already in the list
  resident.rule.protocol = 2;
  resident.name = "resident";
  list.Append(resident);
  ASSERT_TRUE(LoadPacketRuleFile(folder.File("rulep.dat"), list));
  const auto rules = list.Snapshot();
  ASSERT_EQ(rules.size(), 6u);
  const PacketRuleItem& odd = rules[1];
  EXPECT_EQ(odd.rule.protocol, 7u);
  EXPECT_EQ(odd.rule.ruleId, 101u);
  EXPECT_EQ(odd.name, "ip");
  // No protocol, no lists: its conditions are carried as stored and nothing is read for them.
  EXPECT_TRUE(odd.Values(PacketList::kRemoteAddress).empty());
  EXPECT_EQ(+odd.rule.condition2.first, 2u);
  EXPECT_EQ(rules[2].name, "ping");

  // The upload leaves it out: every table holds only its own rules, the IP table none.
  const Bytes block = BuildPacketRuleBlock(rules);
  const auto set = pylo::PacketRuleSet::FromBlock(block);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->Table(pylo::RuleProtocol::kIp).empty());
  EXPECT_EQ(TableIds(*set, pylo::RuleProtocol::kTcp), (std::vector<std::uint32_t>{103, 104}));
  // Its 100 bytes and its texts' room are counted all the same: 56 + 100·6 + pool.
  EXPECT_EQ(GetLe(block, 0, 4), 56u + 100 * 6 + GetLe(block, 28, 4));

  // The save leaves it out too; the rest come back as they were, grouped by protocol.
  ASSERT_TRUE(SavePacketRules(folder.Path(), list));
  const Bytes saved = ReadBytes(folder.File("rulep.dat"));
  EXPECT_EQ(GetLe(saved, kPayload + 52, 4), 0u);  // the IP group is empty
  PacketRuleList again;
  ASSERT_TRUE(LoadPacketRuleFile(folder.File("rulep.dat"), again));
  EXPECT_EQ(again.Snapshot(),
            (std::vector<PacketRuleItem>{rules[2], rules[0], rules[3], rules[4], rules[5]}));
}

// ---- What the format can and cannot hold ---------------------------------------------------

std::vector<std::uint32_t> ThousandPorts() {
  std::vector<std::uint32_t> ports;
  for (std::uint32_t port = 1000; port < 2000; ++port) ports.push_back(Port(port));
  return ports;
}

// Every byte but NUL: control characters, non-ASCII UTF-8 and bytes that are no UTF-8 at all.
std::string AwkwardText() {
  std::string text = "/home/用户/程序 ";
  for (int byte = 1; byte < 256; ++byte) text += static_cast<char>(byte);
  return text + "\r\n\t.exe";
}

TEST(RuleFileLimits, LargeTextsListsAndAnyByteButNulComeBackByteForByte) {
  TempFolder folder;
  PacketRuleItem packet;
  packet.rule.protocol = 3;
  packet.rule.flags = pylo::kRuleFlagProgramLevel;
  packet.rule.condition4 = {1, 1000, 0};  // remote port: a list of 1,000
  packet.Values(PacketList::kRemotePort) = ThousandPorts();
  packet.name = AwkwardText();
  packet.description = std::string(10'000, 'x') + "\r\n" + std::string(10'000, '\x7f');
  AppRuleItem app;
  app.path = AwkwardText();
  app.rule.access = 0x12;
  app.rule.tcp.remotePort = {1, 1000, 0};
  app.Values(AppList::kTcpRemotePort) = ThousandPorts();

  PacketRuleList packets;
  AppRuleList apps;
  packets.Append(packet);
  apps.Append(app);
  ASSERT_TRUE(SavePacketRules(folder.Path(), packets));
  ASSERT_TRUE(SaveAppRules(folder.Path(), apps));
  PacketRuleList packetsBack;
  AppRuleList appsBack;
  ASSERT_TRUE(LoadPacketRuleFile(folder.File("rulep.dat"), packetsBack));
  ASSERT_TRUE(LoadAppRuleFile(folder.File("rulea.dat"), appsBack));
  EXPECT_EQ(packetsBack.Snapshot(), std::vector<PacketRuleItem>{packet});
  EXPECT_EQ(appsBack.Snapshot(), std::vector<AppRuleItem>{app});
}

TEST(RuleFileLimits, ATextHoldingANulIsRefusedAndTheOldFileKept) {
  const std::string withNul("before\0after", 12);
  const struct {
    const char* why;
    std::function<void(PacketRuleItem&, AppRuleItem&)> spoil;
    bool packet;
  } kCases[] = {
      {"a packet rule's name", [&](PacketRuleItem& p, AppRuleItem&) { p.name = withNul; }, true},
      {"a packet rule's description",
       [&](PacketRuleItem& p, AppRuleItem&) { p.description = withNul; }, true},
      {"an application rule's path", [&](PacketRuleItem&, AppRuleItem& a) { a.path = withNul; },
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TempFolder folder;
    WriteBytes(folder.File("rulep.dat"), PacketFileFixture());
    WriteBytes(folder.File("rulea.dat"), AppFileFixture());
    PacketRuleItem packet = PacketItems().front();
    AppRuleItem app = AppItems().front();
    c.spoil(packet, app);
    PacketRuleList packets;
    AppRuleList apps;
    packets.Append(packet);
    apps.Append(app);

    bool sent = false;
    const UploadCall upload = [&](pylo::ByteSpan) { return sent = true; };
    if (c.packet) {
      EXPECT_FALSE(SavePacketRules(folder.Path(), packets));
      EXPECT_FALSE(UploadPacketRules(packets, upload));
    } else {
      EXPECT_FALSE(SaveAppRules(folder.Path(), apps));
      EXPECT_FALSE(UploadAppRules(apps, upload));
    }
    EXPECT_FALSE(sent);
    EXPECT_EQ(ReadBytes(folder.File("rulep.dat")), PacketFileFixture());
    EXPECT_EQ(ReadBytes(folder.File("rulea.dat")), AppFileFixture());
    EXPECT_EQ(folder.Names().size(), 2u);  // no temporary left
  }
}

TEST(RuleFileLimits, ANulInARuleThatIsNeverStoredDoesNotStopTheSave) {
  PacketRuleItem odd;
  odd.rule.protocol = 9;
  odd.name = std::string("a\0b", 3);
  std::vector<PacketRuleItem> rules = PacketItems();
  rules.push_back(odd);
  const Bytes file = EncodePacketRuleFile(rules);
  ASSERT_FALSE(file.empty());
  const auto loaded = DecodePacketRuleFile(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->size(), 5u);
}

}  // namespace
}  // namespace kest::testing

namespace kest::testing {
namespace {

// A list of no entries reads nothing from the pool, so its start may point anywhere; the
// daemon matches nothing by it, and the program keeps it as it was stored.
TEST(PoolReader, AListOfNoEntriesReadsNothingWhereverItStarts) {
  const std::vector<std::byte> pool(8);
  const PoolReader reader{pylo::ByteSpan(pool)};
  EXPECT_EQ(reader.List(0x2C0000, 0), std::optional(std::vector<std::uint32_t>{}));
  EXPECT_EQ(reader.List(1, 1), std::optional(std::vector<std::uint32_t>{0}));
  EXPECT_EQ(reader.List(2, 1), std::nullopt) << "one entry past the pool";
}

}  // namespace
}  // namespace kest::testing
