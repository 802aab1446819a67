// What the sharing dialog's answer does to the usershares, and what "net" is given.
#include <gtest/gtest.h>

#include "app/network/share_editing.h"

namespace kest {
namespace {

// Records each Add and Remove as "add NAME" or "remove NAME" in call order, so a case can compare
// the exact command sequence. Add fails only for the name held in `refuse`.
class FakeCommands : public UsershareCommands {
 public:
  std::vector<std::string> calls;
  std::string refuse;  // a name that Add refuses

  // Always reports the ready state with "/us" as the folder, so no case here meets an unavailable
  // usershare setup.
  UsershareSupport Support() override { return {UsershareState::kReady, "/us"}; }
  ToolResult Add(const UsershareRequest& request) override {
    calls.push_back("add " + request.name);
    // The refusal carries a message, so a failing case can check that ApplySharing passes on a
    // non-empty result message.
    if (request.name == refuse) return {false, "invalid name"};
    return {true, {}};
  }
  ToolResult Remove(const std::string& name) override {
    calls.push_back("remove " + name);
    return {true, {}};
  }
};

// Every case shares the same folder, "/home/u/pics", so a rename differs only in the name.
LocalShare Usershare(std::string name) {
  LocalShare share;
  share.name = std::move(name);
  share.path = "/home/u/pics";
  share.usershare = true;
  return share;
}

// Uses an empty comment and both flags false. In UsershareAddArguments these flags pick the
// read-only ACL and guest_ok=n.
UsershareRequest Request(std::string name) {
  return {std::move(name), "/home/u/pics", "", false, false};
}

TEST(ApplySharing, AddsChangesRenamesAndStops) {
  // The same folder is shared by the configuration (usershare false). Stopping it must run no
  // command at all.
  LocalShare configured = Usershare("conf");
  configured.usershare = false;
  // Each case gives the share the folder has now and the dialog's request (nullopt means stop
  // sharing). It also gives the name Add refuses, then the expected result and command list.
  const struct {
    const char* why;
    std::optional<LocalShare> current;
    std::optional<UsershareRequest> wanted;
    std::string refuse;
    bool ok;
    std::vector<std::string> calls;
  } kCases[] = {
      {"a new share is added", std::nullopt, Request("pics"), "", true, {"add pics"}},
      {"a change under the same name replaces it",
       Usershare("pics"),
       Request("pics"),
       "",
       true,
       {"add pics"}},
      {"names differing in case are one share",
       Usershare("Pics"),
       Request("pics"),
       "",
       true,
       {"add pics"}},
      {"a new name is added before the old goes",
       Usershare("old"),
       Request("new"),
       "",
       true,
       {"add new", "remove old"}},
      {"a refused new name keeps the old share",
       Usershare("old"),
       Request("bad;name"),
       "bad;name",
       false,
       {"add bad;name"}},
      {"stopping removes the usershare",
       Usershare("pics"),
       std::nullopt,
       "",
       true,
       {"remove pics"}},
      {"stopping an unshared folder does nothing", std::nullopt, std::nullopt, "", true, {}},
      {"a share of the configuration is never removed", configured, std::nullopt, "", true, {}},
      {"an empty name is refused before net is asked", std::nullopt, Request(""), "", false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // A fresh recorder for each case keeps the call lists apart.
    FakeCommands commands;
    commands.refuse = c.refuse;
    const ToolResult result = ApplySharing(commands, c.current, c.wanted);
    EXPECT_EQ(result.ok, c.ok);
    if (!c.ok) EXPECT_FALSE(result.message.empty());
    // Comparing the whole list checks order too. A rename must run "add new" before "remove old",
    // so a refused new name leaves the old share in place.
    EXPECT_EQ(commands.calls, c.calls);
  }
}

// Each typed value must land as a single argument after "--", so it cannot be read as an option or
// split. This holds for shell characters, spaces, quotes and a leading dash alike.
TEST(UsershareArguments, EveryTypedTextIsOneArgumentAfterTheOptions) {
  const UsershareRequest request{"my share; $(rm -rf x)", "/home/u/a b", "-c \"quoted\"", true,
                                 true};
  EXPECT_EQ(UsershareAddArguments("/tmp/smb.conf", request),
            (std::vector<std::string>{"-s", "/tmp/smb.conf", "--", "usershare", "add",
                                      "my share; $(rm -rf x)", "/home/u/a b", "-c \"quoted\"",
                                      kFullAccessAcl, "guest_ok=y"}));
  // An empty configuration path drops the "-s" pair. A request with both flags false gives
  // kReadOnlyAcl and guest_ok=n.
  EXPECT_EQ(UsershareAddArguments("", {"-x", "/p", "", false, false}),
            (std::vector<std::string>{"--", "usershare", "add", "-x", "/p", "", kReadOnlyAcl,
                                      "guest_ok=n"}));
  EXPECT_EQ(UsershareRemoveArguments("", "-x"),
            (std::vector<std::string>{"--", "usershare", "delete", "-x"}));
}

// The configuration share comes first in the list, yet the usershare of the same folder is
// returned. The trailing slash on the asked path still matches, while the parent folder "/home/u"
// matches no share.
TEST(ShareOfFolder, PrefersTheUsershare) {
  LocalShare configured = Usershare("conf");
  configured.usershare = false;
  const std::vector<LocalShare> shares = {configured, Usershare("mine")};
  EXPECT_EQ(ShareOfFolder(shares, "/home/u/pics/")->name, "mine");
  EXPECT_EQ(ShareOfFolder({configured}, "/home/u/pics")->name, "conf");
  EXPECT_FALSE(ShareOfFolder(shares, "/home/u"));
}

// The ready state gives no text. Each other state's text must name the thing to act on: the group,
// the usershare folder, samba, or the max shares setting.
TEST(UsershareProblemText, SaysWhatToDo) {
  EXPECT_TRUE(UsershareProblemText({UsershareState::kReady, "/us"}).empty());
  EXPECT_NE(UsershareProblemText({UsershareState::kNotAllowed, "/us"}).find("sambashare"),
            std::string::npos);
  EXPECT_NE(UsershareProblemText({UsershareState::kNoFolder, "/us"}).find("/us"),
            std::string::npos);
  EXPECT_NE(UsershareProblemText({UsershareState::kNoSamba, ""}).find("samba"), std::string::npos);
  EXPECT_NE(UsershareProblemText({UsershareState::kNoShares, "/us"}).find("max shares"),
            std::string::npos);
}

}  // namespace
}  // namespace kest
