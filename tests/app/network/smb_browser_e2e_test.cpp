// The neighbourhood walk through libsmbclient against a real Samba server in a network
// namespace of the test's own (needs root; skips without).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/network/net_enum.h"
#include "app/network/smb_browser.h"
#include "tests/support/samba_sandbox.h"
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

using pylo::testing::NetworkSandbox;
using pylo::testing::SambaSandbox;
using Clock = std::chrono::steady_clock;

// The walk's nodes as "parent>text@depth".
struct Collected {
  std::vector<std::string> lines;
  std::map<int, std::string> texts{{0, ""}};
  NetNodeSink Sink() {
    return [this](int parent, const NetNode& node) {
      const int id = static_cast<int>(texts.size());
      texts[id] = node.text;
      lines.push_back(texts[parent] + ">" + node.text + "@" + std::to_string(node.depth));
      return id;
    };
  }
  bool Has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// The real network, and one computer more that never answers.
class WithSilentComputer : public NetworkBrowser {
 public:
  explicit WithSilentComputer(NetworkBrowser& real) : real_(real) {}
  std::string ProviderName() const override { return real_.ProviderName(); }
  BrowseListing Workgroups() override { return real_.Workgroups(); }
  BrowseListing Computers(const std::string& group) override {
    BrowseListing listing = real_.Computers(group);
    listing.names.push_back(SambaSandbox::kSilentAddress);
    return listing;
  }
  BrowseListing Shares(const std::string& computer) override { return real_.Shares(computer); }

 private:
  NetworkBrowser& real_;
};

class SmbBrowserE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    samba_ = std::make_unique<SambaSandbox>(folder_.Path().string());
    ASSERT_TRUE(samba_->Start());
  }

  // Runs `body` in the client's namespace with a browser of that network.
  void AsClient(const std::function<void(SmbBrowser&)>& body, bool includeHidden = false) {
    ASSERT_TRUE(NetworkSandbox::InNamespace(samba_->ClientNamespace(), [&] {
      SmbBrowserSetup setup;
      setup.clientConfig = samba_->ClientConfig();
      setup.timeoutMilliseconds = 3000;
      setup.includeHidden = includeHidden;
      SmbBrowser browser(setup);
      ASSERT_TRUE(browser.Ready());
      // nmbd takes its time to win the election and become the master browser.
      const auto deadline = Clock::now() + std::chrono::seconds(120);
      bool listed = false;
      while (!listed && Clock::now() < deadline) {
        const BrowseListing groups = browser.Workgroups();
        listed =
            std::count(groups.names.begin(), groups.names.end(), SambaSandbox::kWorkgroup) == 1;
        if (!listed) std::this_thread::sleep_for(std::chrono::seconds(2));
      }
      ASSERT_TRUE(listed) << "no master browser for the workgroup within two minutes";
      body(browser);
    }));
  }

  kest::testing::TempFolder folder_;
  std::unique_ptr<SambaSandbox> samba_;
};

TEST_F(SmbBrowserE2e, WalksWorkgroupComputerAndShares) {
  AsClient([](SmbBrowser& browser) {
    Collected tree;
    const std::atomic<bool> stop{false};
    EXPECT_EQ(RunNetEnum(browser, tree.Sink(), stop), NetEnumEnd::kCompleted);
    EXPECT_EQ(tree.lines.at(0), ">整个网络@1");
    EXPECT_EQ(tree.lines.at(1), "整个网络>SMB Network@2");
    EXPECT_TRUE(tree.Has("SMB Network>KESTNET@3"));
    EXPECT_TRUE(tree.Has("KESTNET>KESTSRV@4"));
    EXPECT_TRUE(tree.Has("KESTSRV>docs@5"));
    EXPECT_TRUE(tree.Has("KESTSRV>music@5"));
    // Hidden shares and the IPC share are no part of the neighbourhood.
    EXPECT_FALSE(tree.Has("KESTSRV>admin$@5"));
    EXPECT_FALSE(tree.Has("KESTSRV>IPC$@5"));
    for (const std::string& line : tree.lines) SCOPED_TRACE(line);
  });
}

TEST_F(SmbBrowserE2e, HiddenSharesWhenAsked) {
  AsClient(
      [](SmbBrowser& browser) {
        const BrowseListing shares = browser.Shares(SambaSandbox::kServer);
        EXPECT_EQ(shares.end, BrowseEnd::kComplete);
        std::vector<std::string> names = shares.names;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"admin$", "docs", "music"}));
        // A name the network does not know cannot be opened.
        EXPECT_EQ(browser.Shares("NOSUCHPC").end, BrowseEnd::kCannotOpen);
      },
      true);
}

TEST_F(SmbBrowserE2e, ASilentComputerKeepsTheWalkBounded) {
  AsClient([](SmbBrowser& real) {
    WithSilentComputer browser(real);
    Collected tree;
    const std::atomic<bool> stop{false};
    const auto started = Clock::now();
    EXPECT_EQ(RunNetEnum(browser, tree.Sink(), stop), NetEnumEnd::kCompleted);
    // Generous: the bound is that the walk ends at all, not how fast.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(90));
    EXPECT_TRUE(tree.Has(std::string("KESTNET>") + SambaSandbox::kSilentAddress + "@4"));
    EXPECT_TRUE(tree.Has("KESTSRV>docs@5"));
    // The silent computer has no shares under it: its node is the last one.
    EXPECT_EQ(tree.lines.back(), std::string("KESTNET>") + SambaSandbox::kSilentAddress + "@4");
  });
}

}  // namespace
}  // namespace kest
