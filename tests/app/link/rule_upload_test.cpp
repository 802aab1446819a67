/*
 * Checks that rule lists become the byte blocks the driver side accepts and that those blocks
 * decide traffic as the lists say. Blocks built from the shared fixtures are compared byte for
 * byte, parsed back with the driver's AppRuleSet and PacketRuleSet, or loaded into a FilterHarness
 * to judge sample frames and connections. The last tests cover the upload helpers, which hand a
 * block to an UploadCall and report its result, either directly or after loading a rule file.
 */
#include "app/link/rule_upload.h"

#include <gtest/gtest.h>

#include "app/link/rule_files.h"
#include "driver/logic/app_rule_set.h"
#include "driver/logic/packet_rule_set.h"
#include "tests/app/link/rule_file_fixtures.h"
#include "tests/driver/logic/filter_harness.h"

namespace kest::testing {
namespace {

using pylo::testing::FilterHarness;
using pylo::testing::FrameSpec;

// The application block sent to the driver is the same payload stored in the rule file. Value
// lists are not inline: a rule holds an index into the shared Values array, which is read here for
// ssh's remote port.
TEST(RuleUploadBlocks, ApplicationBlockIsTheFilePayload) {
  EXPECT_EQ(BuildAppRuleBlock(AppItems()), AppPayloadFixture());
  const auto set = pylo::AppRuleSet::FromBlock(AppPayloadFixture());
  ASSERT_TRUE(set);
  ASSERT_EQ(set->Rules().size(), 2u);
  EXPECT_EQ(set->PathOf(0), "/bin/curl");
  EXPECT_EQ(set->PathOf(1), "/usr/bin/ssh");
  const std::uint32_t ssh22 = set->Values()[set->Rules()[1].tcp.remotePort.second];
  EXPECT_EQ(ssh22, Port(22));
}

TEST(RuleUploadBlocks, PacketBlockMatchesTheFixture) {
  const Bytes block = BuildPacketRuleBlock(PacketItems());
  EXPECT_EQ(block, PacketUploadFixture());
  const auto set = pylo::PacketRuleSet::FromBlock(block);
  ASSERT_TRUE(set);
  // TCP rules keep their list order inside the per-protocol table; condition4.second indexes the
  // shared pool, and the entry after it is the rule's second port, 8443.
  const auto tcp = set->Table(pylo::RuleProtocol::kTcp);
  ASSERT_EQ(tcp.size(), 2u);
  EXPECT_EQ(+tcp[0].ruleId, 103u);
  EXPECT_EQ(+tcp[1].ruleId, 104u);
  const std::uint32_t index = tcp[1].condition4.second;
  EXPECT_EQ(set->Pool()[index + 1], Port(8443));
  EXPECT_EQ(set->Table(pylo::RuleProtocol::kIcmp).size(), 1u);
  EXPECT_TRUE(set->Table(pylo::RuleProtocol::kIgmp).empty());
}

// Empty lists still give fixed-size blocks that parse, into no application rules and five empty
// protocol tables.
TEST(RuleUploadBlocks, EmptyListsGiveEmptySets) {
  const Bytes apps = BuildAppRuleBlock({});
  const Bytes packets = BuildPacketRuleBlock({});
  EXPECT_EQ(apps.size(), 25u);
  EXPECT_EQ(packets.size(), 56u);
  const auto appSet = pylo::AppRuleSet::FromBlock(apps);
  const auto packetSet = pylo::PacketRuleSet::FromBlock(packets);
  ASSERT_TRUE(appSet && packetSet);
  EXPECT_TRUE(appSet->Rules().empty());
  for (std::uint32_t p = 0; p < 5; ++p)
    EXPECT_TRUE(packetSet->Table(static_cast<pylo::RuleProtocol>(p)).empty());
}

TEST(RuleUploadDecisions, PacketRulesDecideAsListed) {
  FilterHarness filter;
  // The IP rule blocks 1.2.3.4 and 5.6.7.8 both ways; the second TCP rule ports 443 and 8443.
  ASSERT_TRUE(filter.rules.ReplacePacketRules(BuildPacketRuleBlock(PacketItems())));
  const struct {
    const char* why;
    FrameSpec frame;
    bool passes;
  } kCases[] = {
      {"second address of the IP rule's list",
       {.destination = "5.6.7.8", .destinationPort = 80},
       false},
      {"an address not in the list", {.destination = "5.6.7.9", .destinationPort = 80}, true},
      {"second port of the TCP rule's list",
       {.destination = "10.0.0.1", .destinationPort = 8443},
       false},
      {"a port not in the list", {.destination = "10.0.0.1", .destinationPort = 8080}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // Sent reports whether the frame passes the loaded packet rules.
    EXPECT_EQ(filter.Sent(c.frame), c.passes);
  }
}

// Builds a connection with a valid process name and a fixed local port of 40000, so the cases
// differ only in transport, addresses and remote port; the program path goes to JudgeRequest
// beside the entry.
pylo::ConnectionEntry Endpoint(std::uint32_t transport, const char* local, const char* remote,
                               std::uint16_t remotePort) {
  pylo::ConnectionEntry entry{};
  pylo::SetProcessName(entry, "x");
  entry.nameValid = 1;
  entry.transport = transport;
  entry.localAddress = Ip(local);
  entry.remoteAddress = Ip(remote);
  entry.localPort = Port(40000);
  entry.remotePort = Port(remotePort);
  return entry;
}

TEST(RuleUploadDecisions, ApplicationRulesDecideAsListed) {
  FilterHarness filter;
  std::vector<AppRuleItem> rules = AppItems();
  rules[1].rule.flags = 0;  // ssh enabled
  ASSERT_TRUE(filter.appRules.ReplaceAppRules(BuildAppRuleBlock(rules)));
  // curl's rows need both its local and its remote address lists to match; ssh's rows depend on
  // the remote port list.
  const struct {
    const char* why;
    const char* path;
    pylo::ConnectionEntry entry;
    std::uint32_t kind;
    std::uint32_t action;
  } kCases[] = {
      {"curl: both addresses in their lists", "/bin/curl",
       Endpoint(pylo::kTransportRawIp, "10.0.0.3", "192.168.1.2", 0), pylo::kRequestSend,
       pylo::kActionPass},
      {"curl: local address not listed", "/bin/curl",
       Endpoint(pylo::kTransportRawIp, "10.0.0.4", "192.168.1.2", 0), pylo::kRequestSend,
       pylo::kActionBlock},
      {"curl: remote address not listed", "/bin/curl",
       Endpoint(pylo::kTransportRawIp, "10.0.0.1", "192.168.1.3", 0), pylo::kRequestSend,
       pylo::kActionBlock},
      {"ssh: connect to the listed port", "/usr/bin/ssh",
       Endpoint(pylo::kTransportTcp, "10.0.0.9", "1.1.1.1", 22), pylo::kRequestConnect,
       pylo::kActionPass},
      {"ssh: connect elsewhere", "/usr/bin/ssh",
       Endpoint(pylo::kTransportTcp, "10.0.0.9", "1.1.1.1", 23), pylo::kRequestConnect,
       pylo::kActionBlock},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const auto decision = filter.requests.JudgeRequest({c.entry, c.path}, c.kind, 0);
    EXPECT_EQ(decision.action, c.action);
  }
}

// Each upload returns the UploadCall's own result, and a refusing call makes it return false while
// the list in memory stays as it was.
TEST(RuleUpload, SendsTheBlockAndReportsTheSendersResult) {
  AppRuleList apps;
  apps.AppendAll(AppItems());
  PacketRuleList packets;
  packets.AppendAll(PacketItems());
  std::vector<Bytes> sent;
  const UploadCall accept = [&](pylo::ByteSpan block) {
    // The span is copied into an owned Bytes so the record does not rely on the sender's buffer
    // after the call.
    sent.emplace_back(block.begin(), block.end());
    return true;
  };
  const UploadCall refuse = [](pylo::ByteSpan) { return false; };
  EXPECT_TRUE(UploadAppRules(apps, accept));
  EXPECT_TRUE(UploadPacketRules(packets, accept));
  EXPECT_EQ(sent, (std::vector<Bytes>{AppPayloadFixture(), PacketUploadFixture()}));
  EXPECT_FALSE(UploadAppRules(apps, refuse));
  EXPECT_FALSE(UploadPacketRules(packets, refuse));
  EXPECT_EQ(apps.Snapshot(), AppItems());  // uploads change nothing in memory
}

// A load that fails, from a wrong version or a missing file, returns false before anything is
// sent; a load that works but whose upload is refused also returns false.
TEST(RuleUpload, LoadAndUploadSendsOnlyWhatLoaded) {
  TempFolder folder;
  WriteBytes(folder.File("rulea.dat"), AppFileFixture());
  WriteBytes(folder.File("rulep.dat"), PacketFileFixture());
  Bytes spoilt = AppFileFixture();
  spoilt[4] ^= std::byte{1};  // version 257
  WriteBytes(folder.File("spoilt.dat"), spoilt);

  std::vector<Bytes> sent;
  const UploadCall record = [&](pylo::ByteSpan block) {
    sent.emplace_back(block.begin(), block.end());
    return true;
  };
  AppRuleList apps;
  PacketRuleList packets;
  EXPECT_TRUE(LoadAndUploadAppRules(folder.File("rulea.dat"), apps, record));
  EXPECT_TRUE(LoadAndUploadPacketRules(folder.File("rulep.dat"), packets, record));
  EXPECT_EQ(sent, (std::vector<Bytes>{AppPayloadFixture(), PacketUploadFixture()}));

  AppRuleList other;
  EXPECT_FALSE(LoadAndUploadAppRules(folder.File("spoilt.dat"), other, record));
  EXPECT_FALSE(LoadAndUploadPacketRules(folder.File("missing.dat"), packets, record));
  EXPECT_EQ(sent.size(), 2u);  // nothing more went out
  EXPECT_FALSE(
      LoadAndUploadAppRules(folder.File("rulea.dat"), other, [](pylo::ByteSpan) { return false; }));
}

}  // namespace
}  // namespace kest::testing
