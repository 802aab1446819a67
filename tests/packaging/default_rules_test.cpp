// The first-run rule files: the files the build writes are the readable table, and through the
// real request judge they ask about a program's connects and UDP opens and pass what the
// machine needs.
#include "packaging/default_rules/default_rules.h"

#include <gtest/gtest.h>

#include "app/link/rule_files.h"
#include "app/link/rule_upload.h"
#include "tests/driver/logic/filter_harness.h"

namespace kest::testing {
namespace {

using pylo::ConnectionEntry;
using pylo::testing::Ip;
using pylo::testing::Port;

constexpr std::uint32_t kNoRule = 0;

ConnectionEntry Endpoint(std::uint32_t transport, const char* local, std::uint16_t localPort,
                         const char* remote, std::uint16_t remotePort) {
  ConnectionEntry entry{};
  pylo::SetProcessName(entry, "firefox");
  entry.nameValid = 1;
  entry.processId = 4242;
  entry.transport = transport;
  entry.localAddress = Ip(local);
  entry.localPort = Port(localPort);
  entry.remoteAddress = Ip(remote);
  entry.remotePort = Port(remotePort);
  entry.key = 7;
  return entry;
}

TEST(DefaultRuleFiles, TheBuiltFilesHoldTheTable) {
  PacketRuleList packets;
  AppRuleList apps;
  ASSERT_TRUE(LoadPacketRuleFile(PacketRuleFilePath(KEST_DEFAULT_RULES_FOLDER), packets));
  ASSERT_TRUE(LoadAppRuleFile(AppRuleFilePath(KEST_DEFAULT_RULES_FOLDER), apps));
  // The file groups TCP before UDP; within each, the passes stay before the question.
  std::vector<PacketRuleItem> expected;
  for (const std::uint32_t protocol : {3u, 4u})
    for (const PacketRuleItem& rule : DefaultPacketRules())
      if (rule.rule.protocol == protocol) expected.push_back(rule);
  EXPECT_EQ(packets.Snapshot(), expected);
  EXPECT_EQ(apps.Size(), 0u);
  for (const PacketRuleItem& rule : expected) {
    SCOPED_TRACE(rule.name);
    EXPECT_TRUE(rule.rule.flags & pylo::kRuleFlagProgramLevel);
    EXPECT_FALSE(rule.rule.flags & pylo::kRuleFlagDisabled);
    EXPECT_EQ(rule.rule.programName[0], '\0');  // every program
    EXPECT_FALSE(rule.description.empty());
  }
}

TEST(DefaultRuleFiles, AskAboutAProgramsNetworkUseButPassWhatTheMachineNeeds) {
  pylo::testing::FilterHarness filter;  // filter mode 1, as at the default level
  PacketRuleList packets;
  ASSERT_TRUE(LoadPacketRuleFile(PacketRuleFilePath(KEST_DEFAULT_RULES_FOLDER), packets));
  ASSERT_TRUE(UploadPacketRules(
      packets, [&](pylo::ByteSpan block) { return filter.rules.ReplacePacketRules(block); }));

  constexpr auto kTcp = pylo::kTransportTcp;
  constexpr auto kUdp = pylo::kTransportUdp;
  // An opened UDP port has no peer yet: the daemon judges the open on its local side alone.
  const struct {
    const char* why;
    ConnectionEntry entry;
    std::uint32_t kind;
    std::uint32_t action;
    std::uint32_t ruleId;
  } kCases[] = {
      {"a connect to a public address", Endpoint(kTcp, "10.0.0.5", 40000, "93.184.216.34", 443),
       pylo::kRequestConnect, pylo::kActionAsk, 7},
      {"a connect just above loopback", Endpoint(kTcp, "10.0.0.5", 40000, "128.0.0.1", 80),
       pylo::kRequestConnect, pylo::kActionAsk, 7},
      {"a connect on loopback", Endpoint(kTcp, "127.0.0.1", 40000, "127.0.0.1", 8080),
       pylo::kRequestConnect, pylo::kActionPass, 1},
      {"a connect to the top of loopback",
       Endpoint(kTcp, "127.0.0.1", 40000, "127.255.255.254", 22), pylo::kRequestConnect,
       pylo::kActionPass, 1},
      {"a name query over TCP", Endpoint(kTcp, "10.0.0.5", 40000, "8.8.8.8", 53),
       pylo::kRequestConnect, pylo::kActionPass, 5},
      {"a UDP port opened on loopback (a query to the local resolver)",
       Endpoint(kUdp, "127.0.0.1", 51000, "0.0.0.0", 0), pylo::kRequestOpen, pylo::kActionPass, 2},
      {"the DHCP client's port", Endpoint(kUdp, "0.0.0.0", 68, "0.0.0.0", 0), pylo::kRequestOpen,
       pylo::kActionPass, 3},
      {"the DHCP server's port", Endpoint(kUdp, "0.0.0.0", 67, "0.0.0.0", 0), pylo::kRequestOpen,
       pylo::kActionPass, 3},
      {"the resolver's port", Endpoint(kUdp, "0.0.0.0", 53, "0.0.0.0", 0), pylo::kRequestOpen,
       pylo::kActionPass, 4},
      {"the time service's port", Endpoint(kUdp, "0.0.0.0", 123, "0.0.0.0", 0), pylo::kRequestOpen,
       pylo::kActionPass, 6},
      {"any other UDP port", Endpoint(kUdp, "0.0.0.0", 51000, "0.0.0.0", 0), pylo::kRequestOpen,
       pylo::kActionAsk, 8},
      {"the port above DHCP's", Endpoint(kUdp, "10.0.0.5", 69, "0.0.0.0", 0), pylo::kRequestOpen,
       pylo::kActionAsk, 8},
      // Once the connect or open went through, its traffic is not asked about again.
      {"a send on a connection", Endpoint(kTcp, "10.0.0.5", 40000, "93.184.216.34", 443),
       pylo::kRequestSend, pylo::kActionPass, kNoRule},
      {"a datagram to a public address", Endpoint(kUdp, "10.0.0.5", 51000, "93.184.216.34", 9),
       pylo::kRequestSend, pylo::kActionPass, kNoRule},
      {"an incoming connection", Endpoint(kTcp, "10.0.0.5", 22, "93.184.216.34", 40000),
       pylo::kRequestAccept, pylo::kActionPass, kNoRule},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const auto decision = filter.requests.JudgeRequestLocked({c.entry, std::nullopt}, c.kind, 0);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.verdict ? decision.verdict->ruleId : kNoRule, c.ruleId);
  }

  // A program the user has answered for is decided by its application rule instead.
  AppRuleList apps;
  AppRuleItem allowed;
  allowed.path = "/usr/bin/firefox";
  allowed.rule.access = 7;
  apps.Append(allowed);
  ASSERT_TRUE(UploadAppRules(
      apps, [&](pylo::ByteSpan block) { return filter.appRules.ReplaceAppRules(block); }));
  const ConnectionEntry web = Endpoint(kTcp, "10.0.0.5", 40000, "93.184.216.34", 443);
  EXPECT_EQ(filter.requests.JudgeRequestLocked({web, "/usr/bin/firefox"}, pylo::kRequestConnect, 0)
                .action,
            pylo::kActionPass);
}

}  // namespace
}  // namespace kest::testing
