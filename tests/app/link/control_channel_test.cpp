/*
 * Tests UnixControlChannel, the client end of a Unix socket that carries the daemon's control
 * calls, against ControlTestServer. Each call goes out as one message: a code, an output length
 * and the input, with the numbers little-endian. The reply is one message holding a 4-byte count
 * and exactly that many bytes, which ParseReply checks against the output length. A reply that
 * fails those checks, or a hang-up, closes the channel so that a later reply cannot be paired with
 * the wrong request; a send that never left keeps it open. Calls from two threads must each get
 * their own reply.
 */
#include "app/link/control_channel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/driver/logic/fixtures.h"
#include "tests/support/control_test_server.h"

namespace kest::testing {
namespace {

using pylo::testing::AppendLe;

// Builds a byte vector from small integers, one byte each.
Bytes Hex(std::initializer_list<int> values) {
  Bytes bytes;
  for (int value : values) bytes.push_back(std::byte(value));
  return bytes;
}

// Answers every request with the same reply; std::nullopt makes the server hang up instead, as in
// the hang-up case below.
Responder Always(std::optional<Bytes> reply) {
  return [reply](const ReceivedRequest&) { return reply; };
}

// Frames the request's input as the reply, so each call gets its own bytes back.
Responder Echo() {
  return [](const ReceivedRequest& request) { return std::optional(FrameReply(request.input)); };
}

// Traced: 02 00 00 00 AA BB has a count of 2 and two bytes, within an output length of 4. The
// little-endian case reads 00 00 00 02 as 0x02000000, far more than the two bytes that follow.
TEST(ParseReply, Cases) {
  const struct {
    const char* why;
    Bytes message;
    std::uint32_t outputLength;
    std::optional<Bytes> output;
  } kCases[] = {
      {"count, then that many bytes", Hex({0x02, 0, 0, 0, 0xAA, 0xBB}), 4, Hex({0xAA, 0xBB})},
      {"nothing returned", Hex({0, 0, 0, 0}), 0, Bytes{}},
      {"all of the output length", Hex({0x03, 0, 0, 0, 1, 2, 3}), 3, Hex({1, 2, 3})},
      {"shorter than its count", Hex({0x04, 0, 0, 0, 1, 2}), 8, std::nullopt},
      {"longer than its count", Hex({0x01, 0, 0, 0, 1, 2}), 8, std::nullopt},
      {"more than the output length", Hex({0x04, 0, 0, 0, 1, 2, 3, 4}), 3, std::nullopt},
      {"the count is little-endian", Hex({0, 0, 0, 0x02, 0xAA, 0xBB}), 4, std::nullopt},
      {"no room for the count", Hex({0x01, 0, 0}), 8, std::nullopt},
      {"empty", Bytes{}, 8, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ParseReply(c.message, c.outputLength), c.output);
  }
}

TEST(UnixControlChannel, RequestIsOneMessageInTheDaemonsFraming) {
  ControlTestServer server(Always(FrameReply(Hex({0xAA, 0xBB, 0xCC}))));
  UnixControlChannel channel;
  ASSERT_TRUE(channel.Connect(server.SocketPath()));

  // The reply is three bytes while 256 were allowed; the first request's raw bytes are checked
  // below.
  EXPECT_EQ(channel.Call(0x12223C, Hex({0x02, 0, 0, 0}), 256), Hex({0xAA, 0xBB, 0xCC}));
  // An output length of exactly the reply's size is still accepted.
  EXPECT_EQ(channel.Call(0x122224, {}, 3), Hex({0xAA, 0xBB, 0xCC})) << "exactly the room";
  // The largest output length must not wrap the receive room around to a few bytes.
  EXPECT_EQ(channel.Call(0x122224, {}, 0xFFFFFFFF), Hex({0xAA, 0xBB, 0xCC}));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].raw, Hex({
                                 0x3C, 0x22, 0x12, 0x00,  // code 0x12223C
                                 0x00, 0x01, 0x00, 0x00,  // output length 256
                                 0x02, 0x00, 0x00, 0x00,  // input: u32 2
                             }));
  EXPECT_EQ(requests[1].raw, Hex({
                                 0x24, 0x22, 0x12, 0x00,  // code 0x122224
                                 0x03, 0x00, 0x00, 0x00,  // output length 3, no input
                             }));
  // Even the largest output length travels in the request unchanged.
  EXPECT_EQ(requests[2].outputLength, 0xFFFFFFFFu);
}

TEST(UnixControlChannel, UntrustedRepliesFailTheCallAndClose) {
  // Count 4 and four bytes, then 64 zero bytes beyond anything the count or the output length of 4
  // allow.
  Bytes overlong = Hex({0x04, 0, 0, 0, 1, 2, 3, 4});
  overlong.resize(overlong.size() + 64);
  const struct {
    const char* why;
    std::optional<Bytes> reply;
    std::uint32_t outputLength;
  } kCases[] = {
      {"an empty message", Bytes{}, 8},
      {"no room for the count", Hex({0x01, 0x00}), 8},
      {"shorter than its count", Hex({0x08, 0, 0, 0, 1, 2, 3, 4}), 8},
      {"longer than its count", Hex({0x00, 0, 0, 0, 0x01}), 8},
      {"more than the output length", Hex({0x05, 0, 0, 0, 1, 2, 3, 4, 5}), 4},
      // Its first 8 bytes alone would pass: only the cut-off tail gives it away.
      {"longer than the room for the output", overlong, 4},
      {"the daemon hangs up", std::nullopt, 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ControlTestServer server(Always(c.reply));
    UnixControlChannel channel;
    ASSERT_TRUE(channel.Connect(server.SocketPath()));
    EXPECT_EQ(channel.Call(0x122224, {}, c.outputLength), std::nullopt);
    // After a bad reply, the stream can no longer be trusted to line up requests with replies, so
    // the channel closes.
    EXPECT_FALSE(channel.IsOpen()) << "later replies could not be matched to their requests";
    EXPECT_EQ(channel.Call(0x122224, {}, c.outputLength), std::nullopt);
    // Only the first call reached the server; the second failed at once because the channel was
    // closed.
    EXPECT_EQ(server.Requests().size(), 1u) << "a closed channel sends nothing";
  }
}

TEST(UnixControlChannel, DaemonGoneFailsAndCloses) {
  ControlTestServer server(Echo());
  UnixControlChannel channel;
  ASSERT_TRUE(channel.Connect(server.SocketPath()));
  ASSERT_EQ(channel.Call(1, Hex({7}), 1), Hex({7}));
  // Stop shuts the server down, so the next call finds the socket gone.
  server.Stop();
  EXPECT_EQ(channel.Call(1, Hex({7}), 1), std::nullopt);
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_FALSE(channel.Connect(server.SocketPath())) << "nobody listens any more";
}

TEST(UnixControlChannel, ConnectFailures) {
  ControlTestServer server(Echo());
  const struct {
    const char* why;
    std::string path;
  } kCases[] = {
      {"nobody listens", server.SocketPath() + ".absent"},
      {"empty path", ""},
      {"longer than a socket address holds", "/tmp/" + std::string(200, 'x')},
      {"a folder, not a socket", "/tmp"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    UnixControlChannel channel;
    EXPECT_FALSE(channel.Connect(c.path));
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(channel.Call(1, {}, 0), std::nullopt);
  }
  // None of the failed connects reached the server, and neither did the calls made afterwards.
  EXPECT_TRUE(server.Requests().empty());
}

TEST(UnixControlChannel, CloseAndConnectAgain) {
  ControlTestServer server(Echo());
  UnixControlChannel channel;
  ASSERT_TRUE(channel.Connect(server.SocketPath()));
  channel.Close();
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(channel.Call(1, Hex({1}), 1), std::nullopt);
  ASSERT_TRUE(channel.Connect(server.SocketPath()));
  EXPECT_EQ(channel.Call(1, Hex({2}), 1), Hex({2}));
  // Connecting while already open drops the old link and uses the new one.
  ASSERT_TRUE(channel.Connect(server.SocketPath())) << "connecting again replaces the link";
  EXPECT_EQ(channel.Call(1, Hex({3}), 1), Hex({3}));
}

TEST(UnixControlChannel, CallsFromTwoThreadsGetTheirOwnReplies) {
  ControlTestServer server(Echo());
  UnixControlChannel channel;
  ASSERT_TRUE(channel.Connect(server.SocketPath()));
  constexpr std::uint32_t kCalls = 300;
  std::atomic<std::uint32_t> mismatches{0};
  const auto caller = [&](std::uint32_t thread) {
    for (std::uint32_t i = 0; i < kCalls; ++i) {
      Bytes payload;
      AppendLe(payload, thread, 4);
      AppendLe(payload, i, 4);
      // The first 8 bytes carry the thread and the call number; padding to 24 and 32 bytes means a
      // reply handed to the wrong thread differs in size as well as content.
      payload.resize(16 + thread * 8);  // the two threads' replies differ in length too
      if (channel.Call(thread, payload, 64) != payload) ++mismatches;
    }
  };
  std::thread first(caller, 1);
  std::thread second(caller, 2);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0u);
  // 300 calls from each of two threads give 600 requests, none lost or merged.
  EXPECT_EQ(server.Requests().size(), 2 * kCalls);
}

TEST(UnixControlChannel, BlockTooLargeForOneMessageFailsOnlyThatCall) {
  std::ifstream limitFile("/proc/sys/net/core/wmem_max");
  std::size_t sendLimit = 0;
  // The test needs a block larger than the kernel will buffer; it is skipped when wmem_max cannot
  // be read or exceeds 32 MiB.
  if (!(limitFile >> sendLimit) || sendLimit > 32 * 1024 * 1024)
    GTEST_SKIP() << "no send buffer limit small enough to pass";
  ControlTestServer server(Echo());
  UnixControlChannel channel;
  ASSERT_TRUE(channel.Connect(server.SocketPath()));
  // Twice the largest send buffer plus 4096 bytes cannot be sent as one message.
  const Bytes block(2 * sendLimit + 4096);  // beyond the largest buffer the kernel grants
  EXPECT_EQ(channel.Call(0x122240, block, 0), std::nullopt);
  EXPECT_TRUE(channel.IsOpen()) << "nothing went out, so the channel is still in step";
  EXPECT_EQ(channel.Call(1, Hex({9}), 1), Hex({9}));
}

}  // namespace
}  // namespace kest::testing
