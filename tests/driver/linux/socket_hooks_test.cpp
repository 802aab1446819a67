// The socket hooks on this machine's own kernel: what they tell of a connect must be what
// sock_diag says of the same socket, for the daemon takes one for the other. Needs root.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "driver/linux/sock_diag_transport.h"
#include "driver/linux/socket_owner_hook.h"

namespace pylo {
namespace {

// Owns one file descriptor. Close may be called early; it sets fd_ to -1 so the destructor does
// not close the descriptor again.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Port 0 lets bind pick any free port. htonl and htons put the address and port in network byte
// order, as sockaddr_in needs.
sockaddr_in Loopback(std::uint16_t port = 0) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Reads back the address and port the kernel chose. If getsockname fails, the zeroed address is
// returned.
sockaddr_in LocalEnd(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

class SocketHooks : public ::testing::Test {
 protected:
  // Attach explains in whyNot why it could not load, so a missing privilege shows in the failure
  // message. The listener is bound to a free loopback port, and server_ records the port actually
  // chosen.
  void SetUp() override {
    std::string whyNot;
    hook_ = SocketOwnerHook::Attach(whyNot);
    ASSERT_TRUE(hook_) << whyNot;
    // Each test here reads connects from the hook, so attaching alone is not enough.
    ASSERT_TRUE(hook_->TellsConnects()) << whyNot;
    ASSERT_GE(listener_.get(), 0);
    const sockaddr_in any = Loopback();
    ASSERT_EQ(bind(listener_.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listener_.get(), 8), 0);
    server_ = LocalEnd(listener_.get());
  }

  // A connected IPv4 TCP socket, and the flow its SYN went out on, from this machine's side.
  std::pair<std::unique_ptr<Descriptor>, Flow> Connect() {
    auto client = std::make_unique<Descriptor>(socket(AF_INET, SOCK_STREAM, 0));
    // A blocking connect to the loopback listener returns once the handshake is complete, so the
    // socket exists for both lookups that follow.
    EXPECT_EQ(connect(client->get(), reinterpret_cast<const sockaddr*>(&server_), sizeof server_),
              0);
    const sockaddr_in local = LocalEnd(client->get());
    // Addresses and ports stay in network byte order, as getsockname returns them, which is the
    // form Flow and LookUpSocket are given here.
    return {std::move(client), Flow{6, local.sin_addr.s_addr, local.sin_port,
                                    server_.sin_addr.s_addr, server_.sin_port}};
  }

  std::unique_ptr<SocketOwnerHook> hook_;
  // Created as a member before SetUp runs, which then asserts it is valid.
  Descriptor listener_{socket(AF_INET, SOCK_STREAM, 0)};
  sockaddr_in server_{};
};

TEST_F(SocketHooks, TellOfAConnectWhatSockDiagSaysOfItsSocket) {
  auto [client, flow] = Connect();
  // The hook's answer for the flow is compared field by field with sock_diag's answer for the same
  // socket. The uid must also be this process's effective uid.
  const auto told = hook_->Connecting(flow);
  ASSERT_TRUE(told) << "the connect hook told of it";
  const auto asked =
      LookUpSocket(6, flow.localAddress, flow.localPort, flow.remoteAddress, flow.remotePort);
  ASSERT_TRUE(asked);
  EXPECT_EQ(told->inode, asked->inode);
  EXPECT_EQ(told->cookie, asked->Cookie());
  EXPECT_EQ(told->uid, asked->uid);
  EXPECT_EQ(told->uid, geteuid());
  EXPECT_FALSE(told->listening);
  EXPECT_EQ(told->localAddress, asked->localAddress);
  EXPECT_EQ(told->localPort, asked->localPort);
  EXPECT_EQ(told->remoteAddress, asked->remoteAddress);
  EXPECT_EQ(told->remotePort, asked->remotePort);
  EXPECT_TRUE(told->announced);
  const auto again = hook_->Connecting(flow);
  ASSERT_TRUE(again) << "found again while it lives";
  EXPECT_EQ(again->cookie, told->cookie);

  // Its maker is this process, under the name its main thread has.
  const auto maker = hook_->Find(told->cookie);
  ASSERT_TRUE(maker);
  EXPECT_EQ(maker->processId, static_cast<std::uint32_t>(getpid()));
  std::string command;
  // /proc/self/comm holds the main thread's name and a newline, which getline drops before the
  // comparison.
  std::getline(std::ifstream("/proc/self/comm"), command);
  EXPECT_EQ(maker->command, command);
}

TEST_F(SocketHooks, ForgetASocketSoonAfterItsProgramClosesIt) {
  auto [client, flow] = Connect();
  // The cookie is taken from sock_diag, so the checks below use a value the hook did not supply.
  const auto cookie =
      LookUpSocket(6, flow.localAddress, flow.localPort, flow.remoteAddress, flow.remotePort)
          ->Cookie();
  ASSERT_TRUE(hook_->Find(cookie));
  ASSERT_TRUE(hook_->Connecting(flow));
  // Closing releases the socket: its maker goes at once, while its connect lingers.
  client->Close();
  EXPECT_FALSE(hook_->Find(cookie)) << "its maker";
  const auto lingering = hook_->Connecting(flow);
  ASSERT_TRUE(lingering) << "data written before the close may still leave";
  EXPECT_EQ(lingering->cookie, cookie);

  // Sleeping for kLinger plus a 50 ms margin lets the real clock pass the linger time.
  std::this_thread::sleep_for(SocketEventBook::kLinger + std::chrono::milliseconds(50));
  EXPECT_FALSE(hook_->Connecting(flow)) << "its connect";
}

// An IPv6 socket connecting to an IPv4-mapped address still sends IPv4 packets. The hook must say
// nothing of this connect, while sock_diag still finds its flow.
TEST_F(SocketHooks, LeaveDualStackConnectsToSockDiag) {
  Descriptor client(socket(AF_INET6, SOCK_STREAM, 0));
  ASSERT_GE(client.get(), 0);
  sockaddr_in6 mapped{};
  mapped.sin6_family = AF_INET6;
  mapped.sin6_port = server_.sin_port;
  ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr), 1);
  ASSERT_EQ(connect(client.get(), reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped), 0);
  sockaddr_in6 local{};
  socklen_t length = sizeof local;
  getsockname(client.get(), reinterpret_cast<sockaddr*>(&local), &length);
  // The flow is written in IPv4 form, as its packets carry it: loopback at both ends, with the
  // client's port read from the IPv6 socket.
  const Flow flow{6, server_.sin_addr.s_addr, local.sin6_port, server_.sin_addr.s_addr,
                  server_.sin_port};
  EXPECT_FALSE(hook_->Connecting(flow));
  EXPECT_TRUE(
      LookUpSocket(6, flow.localAddress, flow.localPort, flow.remoteAddress, flow.remotePort))
      << "the flow is right, so the silence is the hook's";
}

}  // namespace
}  // namespace pylo
