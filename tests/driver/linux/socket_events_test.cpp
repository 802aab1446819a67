/*
 * Tests ParseSocketEvent and SocketEventBook. ParseSocketEvent turns a raw socket_event record,
 * laid out as the kernel hooks write it, into a typed event. SocketEventBook keeps the makers of
 * created sockets and the flows of connecting sockets. The helpers build records of each kind, and
 * Apply sends them through the parser into a book, the same path real records take. The book's
 * time moves only through Age, so lingering after a release is tested at kStart plus or minus
 * kLinger. Further tests check that a flow is never matched to a socket that has moved or been
 * replaced, and that both tables stay within fixed sizes.
 */
#include "driver/linux/socket_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "driver/linux/bpf/socket_owner_record.h"

namespace pylo {
namespace {

// Copies the struct byte for byte, so the record has exactly the size and padding the parser
// checks for.
std::vector<std::byte> Record(const socket_event& event) {
  std::vector<std::byte> bytes(sizeof event);
  std::memcpy(bytes.data(), &event, sizeof event);
  return bytes;
}

// Fixed created and started values let the parsing test see both passed through. strncpy fills the
// comm field and leaves no terminator when the command is exactly the field's length.
socket_event Created(std::uint64_t cookie, std::uint32_t tgid, const char* command) {
  socket_event event{};
  event.kind = PYLO_SOCKET_CREATED;
  event.cookie = cookie;
  event.owner.tgid = tgid;
  event.owner.created = 5'000;
  event.owner.started = 4'000;
  std::strncpy(event.owner.comm, command, sizeof event.owner.comm);
  return event;
}

// inode defaults to a nonzero value because the parser refuses a connect with inode 0, and it
// refuses local port 0 as well.
socket_event Connecting(std::uint64_t cookie, std::uint16_t localPort, std::uint32_t inode = 77) {
  socket_event event{};
  event.kind = PYLO_SOCKET_CONNECTING;
  event.cookie = cookie;
  event.inode = inode;
  event.uid = 1000;
  event.local_address = 0x0100007F;
  event.remote_address = 0x0200000A;
  event.local_port = localPort;
  event.remote_port = 0x5000;
  return event;
}

socket_event Released(std::uint64_t cookie) {
  socket_event event{};
  event.kind = PYLO_SOCKET_RELEASED;
  event.cookie = cookie;
  return event;
}

// Builds the lookup key from a connect record, with protocol 6 (TCP) and the addresses and ports
// taken over unchanged.
Flow FlowOf(const socket_event& connect) {
  return {6, connect.local_address, connect.local_port, connect.remote_address,
          connect.remote_port};
}

void Apply(SocketEventBook& book, const socket_event& event) {
  const auto bytes = Record(event);
  const auto parsed = ParseSocketEvent(bytes);
  // ASSERT_TRUE in a void helper returns only from the helper. A failed parse is reported, and
  // that event is not applied.
  ASSERT_TRUE(parsed);
  book.Apply(*parsed);
}

TEST(SocketEvent, ReadsEachKindAsTheHooksWriteIt) {
  const auto created = ParseSocketEvent(Record(Created(9, 1234, "firefox-esr")));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->kind, SocketEventKind::kCreated);
  EXPECT_EQ(created->cookie, 9u);
  EXPECT_EQ(created->maker.processId, 1234u);
  EXPECT_EQ(created->maker.command, "firefox-esr");
  EXPECT_EQ(created->maker.created, 5'000u);
  EXPECT_EQ(created->maker.started, 4'000u);

  // A name of the whole 16 bytes has no terminator; it ends with the field.
  const auto full = ParseSocketEvent(Record(Created(9, 1, "sixteen-letters!")));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->maker.command, "sixteen-letters!");

  const auto connect = ParseSocketEvent(Record(Connecting(10, 0x3930)));
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->kind, SocketEventKind::kConnecting);
  const SocketFound& socket = connect->connecting;
  EXPECT_EQ(socket.cookie, 10u);
  EXPECT_EQ(socket.inode, 77u);
  EXPECT_EQ(socket.uid, 1000u);
  // A connect record never sets listening, so false is expected.
  EXPECT_FALSE(socket.listening);
  EXPECT_EQ(socket.localAddress, 0x0100007Fu);
  EXPECT_EQ(socket.localPort, 0x3930u);
  EXPECT_EQ(socket.remoteAddress, 0x0200000Au);
  EXPECT_EQ(socket.remotePort, 0x5000u);

  const auto released = ParseSocketEvent(Record(Released(11)));
  ASSERT_TRUE(released);
  EXPECT_EQ(released->kind, SocketEventKind::kReleased);
  EXPECT_EQ(released->cookie, 11u);
}

TEST(SocketEvent, RefusesWhatTheHooksNeverWrite) {
  const auto whole = Record(Created(1, 2, "a"));
  // Only a record of exactly sizeof(socket_event) bytes is accepted: one byte fewer, one byte
  // more, or no bytes at all are each refused.
  EXPECT_FALSE(ParseSocketEvent(ByteSpan(whole).first(whole.size() - 1))) << "short";
  auto longer = whole;
  longer.push_back(std::byte{0});
  EXPECT_FALSE(ParseSocketEvent(longer)) << "long";
  EXPECT_FALSE(ParseSocketEvent({})) << "empty";

  for (const std::uint32_t kind : {0u, 4u, 0xFFFFFFFFu}) {
    socket_event odd = Created(1, 2, "a");
    odd.kind = kind;
    EXPECT_FALSE(ParseSocketEvent(Record(odd))) << "kind " << kind;
  }
  // Both records below have a valid kind, yet fail to parse: one has inode 0, the other local port
  // 0.
  socket_event noInode = Connecting(1, 0x3930, 0);
  EXPECT_FALSE(ParseSocketEvent(Record(noInode))) << "a connect without a socket";
  socket_event noPort = Connecting(1, 0);
  EXPECT_FALSE(ParseSocketEvent(Record(noPort))) << "a connect without its local port";
}

TEST(SocketEventBook, KnowsMakersUntilTheirSocketsAreReleased) {
  SocketEventBook book;
  Apply(book, Created(1, 100, "one"));
  Apply(book, Created(2, 200, "two"));
  // Maker looks up by cookie. A release removes only that cookie's maker, and Forget clears every
  // maker.
  ASSERT_TRUE(book.Maker(1));
  EXPECT_EQ(book.Maker(1)->processId, 100u);
  EXPECT_EQ(book.Maker(2)->command, "two");
  EXPECT_FALSE(book.Maker(3));

  Apply(book, Released(1));
  EXPECT_FALSE(book.Maker(1));
  EXPECT_TRUE(book.Maker(2));
  book.Forget();
  EXPECT_FALSE(book.Maker(2));
}

// A default time_point is the clock's epoch. The tests only add durations to it, so its absolute
// value does not matter.
constexpr SocketEventBook::Clock::time_point kStart{};

TEST(SocketEventBook, FindsAConnectedSocketByItsFlowUntilItHasLingeredAfterItsRelease) {
  SocketEventBook book;
  // Age sets what the book takes as now, so the release below happens at kStart and its flow must
  // stay findable until just before kStart plus kLinger.
  book.Age(kStart);
  const socket_event connect = Connecting(5, 0x3930);
  Apply(book, Created(5, 300, "client"));
  Apply(book, connect);
  Flow other = FlowOf(connect);
  other.remotePort = 0x5100;
  EXPECT_FALSE(book.Connecting(other)) << "another flow";

  // Connecting is asked three times, as it would be per packet, and each time the same socket
  // comes back already announced.
  for (const char* packet : {"the SYN", "a retransmitted SYN", "data"}) {
    const auto found = book.Connecting(FlowOf(connect));
    ASSERT_TRUE(found) << packet;
    EXPECT_EQ(found->cookie, 5u);
    EXPECT_TRUE(found->announced) << "found again without asking the system";
  }
  Apply(book, Released(5));
  // After the release, the socket leaves the live count and the maker table, yet its flow is still
  // found until the linger time ends.
  EXPECT_EQ(book.ConnectingCount(), 0u);
  EXPECT_FALSE(book.Maker(5));
  // Data written before the close may still be leaving, and it is still the socket's.
  book.Age(kStart + SocketEventBook::kLinger - std::chrono::milliseconds(1));
  const auto lingering = book.Connecting(FlowOf(connect));
  ASSERT_TRUE(lingering) << "data after the release";
  EXPECT_EQ(lingering->cookie, 5u);
  EXPECT_FALSE(book.Connecting(other));
  // At exactly kLinger after the release, the flow is gone.
  book.Age(kStart + SocketEventBook::kLinger);
  EXPECT_FALSE(book.Connecting(FlowOf(connect)));

  // A release in the same place as an earlier one takes it.
  SocketEventBook busy;
  busy.Age(kStart);
  // 3,000 sockets on distinct local ports are all released at the same instant, so some released
  // flows must be overwritten. The newest always survives, any survivor still maps to its own
  // cookie, and at most 1024 are left.
  for (std::uint64_t cookie = 1; cookie <= 3'000; ++cookie) {
    Apply(busy, Connecting(cookie, static_cast<std::uint16_t>(cookie)));
    Apply(busy, Released(cookie));
  }
  const auto newest = busy.Connecting(FlowOf(Connecting(3'000, 3'000)));
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->cookie, 3'000u);
  int found = 0;
  for (std::uint64_t cookie = 1; cookie <= 3'000; ++cookie) {
    const auto any =
        busy.Connecting(FlowOf(Connecting(cookie, static_cast<std::uint16_t>(cookie))));
    if (any) EXPECT_EQ(any->cookie, cookie) << "never another socket";
    found += any ? 1 : 0;
  }
  EXPECT_LE(found, 1024) << "no more than there are places";
  // Forget also drops the released flows that are still lingering.
  busy.Forget();
  EXPECT_FALSE(busy.Connecting(FlowOf(Connecting(3'000, 3'000))));
}

TEST(SocketEventBook, NeverNamesASocketThatIsGoneOrHasMovedOn) {
  struct Case {
    const char* what;
    std::vector<socket_event> events;
    // The cookie the SYN on the first connect's flow gets (0: none), at once and once the
    // released have lingered long enough.
    std::uint64_t expected;
    std::uint64_t expectedAfterLinger;
  };
  const socket_event first = Connecting(5, 0x3930);
  socket_event elsewhere = Connecting(5, 0x3A30);  // the same socket, another local port
  const socket_event successor = Connecting(6, 0x3930);
  // Each case applies its events in order, then looks up the first connect's flow at kStart and
  // again after kLinger. For example, in {first, successor, Released(6)} the successor takes the
  // flow, so 6 is found. Once that release has lingered the result is 0, because the displaced
  // first socket never comes back.
  const std::vector<Case> cases = {
      {"released before its SYN was met", {first, Released(5)}, 5, 0},
      {"connected again elsewhere", {first, elsewhere}, 0, 0},
      {"connected again elsewhere, then released", {first, elsewhere, Released(5)}, 0, 0},
      {"its flow taken by a later connect", {first, Released(5), successor}, 6, 6},
      {"a later connect on the flow wins", {first, successor}, 6, 6},
      {"the later one released, the earlier stays gone", {first, successor, Released(6)}, 6, 0},
      {"a release of another socket changes nothing", {first, Released(9)}, 5, 5},
  };
  for (const Case& c : cases) {
    SocketEventBook book;
    book.Age(kStart);
    for (const socket_event& event : c.events) Apply(book, event);
    const auto found = book.Connecting(FlowOf(first));
    EXPECT_EQ(found ? found->cookie : 0u, c.expected) << c.what;
    book.Age(kStart + SocketEventBook::kLinger);
    const auto later = book.Connecting(FlowOf(first));
    EXPECT_EQ(later ? later->cookie : 0u, c.expectedAfterLinger) << c.what << ", later";
  }

  // The socket that moved is found on its new flow.
  SocketEventBook book;
  // Connecting the same cookie again moves it: the old flow is dropped, as the cases above show,
  // and the new flow answers with cookie 5.
  Apply(book, first);
  Apply(book, elsewhere);
  const auto moved = book.Connecting(FlowOf(elsewhere));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->cookie, 5u);
}

TEST(SocketEventBook, StaysBoundedAndForgetsRatherThanGrows) {
  SocketEventBook book;
  // 70,000 sockets exceed both limits checked below. OR-ing the cookie with 1 keeps every
  // truncated port odd and so nonzero, and inode 1 is nonzero, so no record is refused by the
  // parser.
  for (std::uint64_t cookie = 1; cookie <= 70'000; ++cookie) {
    Apply(book, Created(cookie, 1, "many"));
    Apply(book, Connecting(cookie, static_cast<std::uint16_t>(cookie | 1), 1));
  }
  EXPECT_LE(book.MakerCount(), 65'536u);
  EXPECT_LE(book.ConnectingCount(), 16'384u);
  // The most recent cookie survives the limit, so the entries dropped are older ones.
  EXPECT_TRUE(book.Maker(70'000)) << "the newest is always kept";
}

}  // namespace
}  // namespace pylo
