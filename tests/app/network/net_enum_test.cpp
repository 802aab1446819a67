// The neighbourhood walk against a network of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/network/net_enum.h"
#include "app/network/net_tree.h"

namespace kest {
namespace {

class FakeBrowser : public NetworkBrowser {
 public:
  std::map<std::string, BrowseListing> computers, shares;
  BrowseListing workgroups;
  std::vector<std::string> asked;

  std::string ProviderName() const override { return "SMB Network"; }
  BrowseListing Workgroups() override {
    asked.push_back("*");
    return workgroups;
  }
  BrowseListing Computers(const std::string& group) override {
    asked.push_back("G:" + group);
    const auto found = computers.find(group);
    return found == computers.end() ? BrowseListing{{}, BrowseEnd::kCannotOpen} : found->second;
  }
  BrowseListing Shares(const std::string& computer) override {
    asked.push_back("C:" + computer);
    const auto found = shares.find(computer);
    return found == shares.end() ? BrowseListing{{}, BrowseEnd::kCannotOpen} : found->second;
  }
};

// The tree as "parent>text@depth" lines in the order the nodes arrived.
struct Tree {
  std::vector<std::string> lines;
  std::map<int, std::string> texts{{0, ""}};
  std::vector<NetNode> nodes;
  int refuseAfter = -1;  // the sink takes no more nodes after this many

  NetNodeSink Sink() {
    return [this](int parent, const NetNode& node) {
      if (refuseAfter >= 0 && static_cast<int>(nodes.size()) >= refuseAfter) return 0;
      const int id = static_cast<int>(nodes.size()) + 1;
      nodes.push_back(node);
      texts[id] = node.text;
      lines.push_back(texts[parent] + ">" + node.text + "@" + std::to_string(node.depth));
      return id;
    };
  }
};

FakeBrowser TwoGroups() {
  FakeBrowser browser;
  browser.workgroups = {{"KESTNET", "OTHER"}, BrowseEnd::kComplete};
  browser.computers["KESTNET"] = {{"PC1", "PC2"}, BrowseEnd::kComplete};
  browser.computers["OTHER"] = {{"PC3"}, BrowseEnd::kComplete};
  browser.shares["PC1"] = {{"docs", "music"}, BrowseEnd::kComplete};
  browser.shares["PC3"] = {{"x"}, BrowseEnd::kComplete};
  return browser;
}

TEST(NetEnum, WalksDepthFirstWithTextsAndDepths) {
  FakeBrowser browser = TwoGroups();
  Tree tree;
  const std::atomic<bool> stop{false};
  EXPECT_EQ(RunNetEnum(browser, tree.Sink(), stop), NetEnumEnd::kCompleted);
  EXPECT_EQ(tree.lines, (std::vector<std::string>{
                            ">整个网络@1", "整个网络>SMB Network@2", "SMB Network>KESTNET@3",
                            "KESTNET>PC1@4", "PC1>docs@5", "PC1>music@5", "KESTNET>PC2@4",
                            "SMB Network>OTHER@3", "OTHER>PC3@4", "PC3>x@5"}));
  // Each child is asked for right after its node is added; a share is never asked.
  EXPECT_EQ(browser.asked,
            (std::vector<std::string>{"*", "G:KESTNET", "C:PC1", "C:PC2", "G:OTHER", "C:PC3"}));
  // A share node knows its computer and its own name, for opening.
  EXPECT_EQ(tree.nodes[4].computer, "PC1");
  EXPECT_EQ(tree.nodes[4].name, "docs");
  EXPECT_EQ(tree.nodes[3].computer, "PC1");
}

TEST(NetEnum, AListingThatBreaksEndsTheWholeWalk) {
  FakeBrowser browser = TwoGroups();
  browser.computers["KESTNET"] = {{"PC1"}, BrowseEnd::kBroken};
  Tree tree;
  const std::atomic<bool> stop{false};
  EXPECT_EQ(RunNetEnum(browser, tree.Sink(), stop), NetEnumEnd::kBroken);
  // What was listed before the break is walked and kept; OTHER is never reached.
  EXPECT_EQ(tree.lines.back(), "PC1>music@5");
  EXPECT_EQ(tree.lines.size(), 6u);
}

TEST(NetEnum, ALevelThatCannotBeOpenedHasNoChildren) {
  FakeBrowser browser;
  browser.workgroups = {{}, BrowseEnd::kCannotOpen};
  Tree tree;
  const std::atomic<bool> stop{false};
  EXPECT_EQ(RunNetEnum(browser, tree.Sink(), stop), NetEnumEnd::kCompleted);
  EXPECT_EQ(tree.lines, (std::vector<std::string>{">整个网络@1", "整个网络>SMB Network@2"}));
}

TEST(NetEnum, StopsWhenAskedOrWhenTheTreeTakesNoMore) {
  FakeBrowser browser = TwoGroups();
  Tree stopped;
  const std::atomic<bool> stop{true};
  EXPECT_EQ(RunNetEnum(browser, stopped.Sink(), stop), NetEnumEnd::kStopped);
  EXPECT_TRUE(stopped.lines.empty());
  EXPECT_TRUE(browser.asked.empty());

  Tree full;
  full.refuseAfter = 4;
  const std::atomic<bool> go{false};
  EXPECT_EQ(RunNetEnum(browser, full.Sink(), go), NetEnumEnd::kStopped);
  EXPECT_EQ(full.lines.size(), 4u);
  // Nothing below the refused node is asked for.
  EXPECT_EQ(browser.asked, (std::vector<std::string>{"*", "G:KESTNET", "C:PC1"}));
}

TEST(NetEnum, HostileNamesBecomeSafeTexts) {
  FakeBrowser browser;
  const std::string longName(500, 'n');
  browser.workgroups = {{"G\x01\xFF"}, BrowseEnd::kComplete};
  browser.computers["G\x01\xFF"] = {{longName, "A\\B"}, BrowseEnd::kComplete};
  browser.shares["A\\B"] = {{"s/t"}, BrowseEnd::kComplete};
  Tree tree;
  const std::atomic<bool> stop{false};
  RunNetEnum(browser, tree.Sink(), stop);
  ASSERT_EQ(tree.nodes.size(), 6u);
  EXPECT_EQ(tree.nodes[2].text, "G\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(tree.nodes[3].text, std::string(200, 'n'));
  EXPECT_EQ(tree.nodes[3].name, longName);  // the real name stays for opening
  EXPECT_EQ(tree.nodes[5].text, "B\\s/t");  // the rule cuts at the first backslash
  EXPECT_EQ(NetOpenAddress(tree.nodes[5].depth, tree.nodes[5].computer, tree.nodes[5].name),
            "smb://A%5CB/s%2Ft");
}

}  // namespace
}  // namespace kest
