/*
 * Tests parts of the Linux daemon apart from the daemon itself. They cover the iptables commands
 * NetfilterHook issues, through a runner that records them instead of running them; the
 * command-line options; which control-socket peers are let in; and how kernel TCP states are
 * shown. The last test uses real loopback sockets to check SockDiagTransport's state and address
 * queries and its abort.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <string>
#include <vector>

#include "driver/linux/control_socket.h"
#include "driver/linux/daemon_options.h"
#include "driver/linux/netfilter_hook.h"
#include "driver/linux/sock_diag_transport.h"

namespace pylo {
namespace {

// Records the commands instead of running them; commands whose text contains `failing` fail.
class FakeRunner final : public CommandRunner {
 public:
  // Joins the words with single spaces so that tests can compare whole command lines; the flag
  // argument is ignored.
  int Run(const std::vector<std::string>& argv, bool) override {
    std::string line;
    for (const std::string& word : argv) line += (line.empty() ? "" : " ") + word;
    commands.push_back(line);
    // An empty failing string fails nothing; otherwise any command containing it returns 1, as a
    // failed tool would.
    return !failing.empty() && line.find(failing) != std::string::npos ? 1 : 0;
  }
  std::vector<std::string> commands;
  std::string failing;
};

TEST(NetfilterHook, InstallClearsLeftoversThenJumpsFirstToItsQueue) {
  FakeRunner runner;
  // Failing every deletion mimics a system with nothing left over, and Install still goes on.
  runner.failing = "-D";  // no leftover jumps to remove
  // With no ip6tables name, only IPv4 commands are issued.
  NetfilterHook hook(runner, {.queueNumber = 7, .ip6tables = ""});
  ASSERT_TRUE(hook.Install());
  // The old jumps and the old chain go first. A fresh chain then sends every packet to queue 7,
  // passing packets through when nothing listens on the queue. The jumps are inserted at position
  // 1, so they come before any existing rule.
  const std::vector<std::string> expected = {
      "iptables -w -D INPUT -j PYLO",
      "iptables -w -D OUTPUT -j PYLO",
      "iptables -w -F PYLO",
      "iptables -w -X PYLO",
      "iptables -w -N PYLO",
      "iptables -w -A PYLO -j NFQUEUE --queue-num 7 --queue-bypass",
      "iptables -w -I INPUT 1 -j PYLO",
      "iptables -w -I OUTPUT 1 -j PYLO"};
  EXPECT_EQ(runner.commands, expected);
}

TEST(NetfilterHook, RemoveTakesOutEveryJumpItFinds) {
  FakeRunner runner;
  NetfilterHook hook(runner, {.ip6tables = ""});
  hook.Remove();  // every -D succeeds: it stops after a bounded number of tries
  const auto jumps = std::count(runner.commands.begin(), runner.commands.end(),
                                std::string("iptables -w -D INPUT -j PYLO"));
  // More than one deletion shows that it repeats while deleting succeeds; at most 16 shows that
  // the loop is capped.
  EXPECT_GT(jumps, 1);
  EXPECT_LE(jumps, 16);
  // The chain itself is deleted last.
  EXPECT_EQ(runner.commands.back(), "iptables -w -X PYLO");
}

TEST(NetfilterHook, FailedInstallLeavesNothingBehind) {
  FakeRunner runner;
  runner.failing = "-I OUTPUT";
  NetfilterHook hook(runner, {.ip6tables = "ip6tables"});
  // Failing the last IPv4 step makes Install fail, and cleanup still runs for both IPv4 and IPv6.
  EXPECT_FALSE(hook.Install());
  EXPECT_EQ(runner.commands.back(), "ip6tables -w -X PYLO") << "cleaned up after the failure";
  EXPECT_EQ(std::count(runner.commands.begin(), runner.commands.end(),
                       std::string("ip6tables -w -N PYLO")),
            0)
      << "IPv6 is not hooked when IPv4 could not be";
}

TEST(DaemonOptions, Parsing) {
  std::string error;
  auto options =
      ParseDaemonOptions({"--socket", "/tmp/s", "--queue", "12", "--group", "wheel"}, error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->socketPath, "/tmp/s");
  EXPECT_EQ(options->queueNumber, 12);
  EXPECT_EQ(options->group, "wheel");
  EXPECT_TRUE(options->ownerHook) << "owners from the hook unless told otherwise";
  EXPECT_FALSE(options->dropWhenFull) << "an overloaded queue passes by default";
  // Without --queue-spin the spin is 20 microseconds; 0 is accepted below.
  EXPECT_EQ(options->queueSpinMicroseconds, 20u);
  options =
      ParseDaemonOptions({"--owners", "scan", "--queue-full", "drop", "--queue-spin", "0"}, error);
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->ownerHook);
  EXPECT_TRUE(options->dropWhenFull);
  EXPECT_EQ(options->queueSpinMicroseconds, 0u);
  EXPECT_TRUE(ParseDaemonOptions({"--help"}, error)->help);
  // Each of these is refused: a queue number out of range, a queue number with trailing
  // characters, an option missing its value, an unknown word for --owners or --queue-full, a spin
  // above the accepted bound, a negative spin, and an unknown option.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--queue", "70000"},
                                              {"--queue", "1x"},
                                              {"--socket"},
                                              {"--owners", "guess"},
                                              {"--queue-full", "block"},
                                              {"--queue-spin", "1001"},
                                              {"--queue-spin", "-1"},
                                              {"--frobnicate", "1"}}) {
    EXPECT_FALSE(ParseDaemonOptions(bad, error)) << bad[0];
    // Every refusal also fills in the error text.
    EXPECT_FALSE(error.empty());
  }
}

TEST(ControlSocket, PeersAllowed) {
  EXPECT_TRUE(PeerAllowed(0, 0, std::nullopt)) << "root always";
  EXPECT_FALSE(PeerAllowed(1000, 1000, std::nullopt)) << "no group: root only";
  EXPECT_TRUE(PeerAllowed(1000, 4321, gid_t{4321})) << "primary group";
  // An ordinary user outside the group is refused.
  EXPECT_FALSE(PeerAllowed(65534, 65534, gid_t{4321}));
}

TEST(SockDiag, ShownStates) {
  EXPECT_EQ(ShownTcpState(1), 4u) << "established";
  EXPECT_EQ(ShownTcpState(10), 1u) << "listening";
  EXPECT_EQ(ShownTcpState(2), 2u) << "SYN sent";
  EXPECT_EQ(ShownTcpState(6), 10u) << "time wait";
  // Any state without a mapping shows as 0.
  EXPECT_EQ(ShownTcpState(200), 0u);
}

}  // namespace
}  // namespace pylo

namespace pylo {
namespace {

// sock_diag names sockets by inode; fstat on the socket descriptor gives it, cut to 32 bits.
std::uint32_t InodeOf(int fd) {
  struct stat status {};
  fstat(fd, &status);
  return static_cast<std::uint32_t>(status.st_ino);
}

// Real sockets on loopback, seen and cut through sock_diag.
TEST(SockDiagTransport, SeesAndAbortsRealSockets) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the address lets the kernel pick a free port; getsockname below reads it back so
  // that the client can connect to it.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int served = accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);

  SockDiagTransport transport;
  EXPECT_EQ(transport.QueryState(InodeOf(listener)), 1u) << "listening";
  EXPECT_EQ(transport.QueryState(InodeOf(client)), 4u) << "established";
  const auto local = transport.QueryAddress(InodeOf(listener));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->port, address.sin_port) << "network order, as in packets";
  EXPECT_EQ(local->address, htonl(INADDR_LOOPBACK));
  EXPECT_FALSE(transport.QueryState(0xFFFFFFF0u)) << "no such socket";

  // After Abort the kernel has destroyed the client's connection, so the next recv fails with
  // ECONNABORTED.
  ASSERT_TRUE(transport.Abort(InodeOf(client)));
  char byte;
  EXPECT_LT(recv(client, &byte, 1, 0), 0);
  EXPECT_EQ(errno, ECONNABORTED);
  for (const int fd : {served, client, listener}) close(fd);
}

}  // namespace
}  // namespace pylo
