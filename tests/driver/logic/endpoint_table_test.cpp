/*
 * Tests EndpointTable, which keeps connection entries by key and lists them newest first as
 * 172-byte records after a 4-byte count of record bytes. A listing asks the Transport for each
 * listed entry's local address, port and state, writes them into the record, and keeps them in the
 * table. A fake transport answers from maps and logs what it was asked, so tests can see which
 * entries were queried. The fake can also run a callback mid-listing, so tests can check that the
 * table lock is not held and that changes made meanwhile leave the listing whole.
 */
#include "driver/logic/endpoint_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/logic/process_identity.h"
#include "tests/driver/logic/fixtures.h"

namespace pylo::testing {
namespace {

// The size of one listed record.
constexpr std::size_t kRecord = 172;

// Answers from maps; a key missing from a map is refused. Records what it was asked.
class FakeTransport final : public Transport {
 public:
  std::optional<AddressInfo> QueryAddress(std::uint32_t key) override {
    if (onQuery) onQuery(key);
    // The lock matters because the concurrent test queries from one thread while another aborts.
    std::lock_guard lock(mutex_);
    addressQueries.push_back(key);
    const auto found = addresses.find(key);
    if (found == addresses.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::uint32_t> QueryState(std::uint32_t key) override {
    std::lock_guard lock(mutex_);
    const auto found = states.find(key);
    if (found == states.end()) return std::nullopt;
    return found->second;
  }
  bool Abort(std::uint32_t key) override {
    std::lock_guard lock(mutex_);
    aborts.push_back(key);
    return true;
  }

  // Set up before use; read by the queries.
  std::map<std::uint32_t, AddressInfo> addresses;
  std::map<std::uint32_t, std::uint32_t> states;
  // Called at the start of every address query, without the fake's lock.
  std::function<void(std::uint32_t)> onQuery;

  std::vector<std::uint32_t> addressQueries;
  std::vector<std::uint32_t> aborts;

 private:
  std::mutex mutex_;
};

ConnectionEntry Endpoint(std::uint32_t key, std::uint32_t transport, std::uint32_t isAddress) {
  ConnectionEntry entry{};
  SetProcessName(entry, "app" + std::to_string(key));
  entry.nameValid = 1;
  entry.key = key;
  entry.transport = transport;
  entry.isAddress = isAddress;
  return entry;
}
// A TCP listener and the UDP and raw sockets are address objects. A TCP connection is not, and may
// name its listener in associatedAddress.
ConnectionEntry TcpListener(std::uint32_t key) { return Endpoint(key, kTransportTcp, 1); }
ConnectionEntry TcpConnection(std::uint32_t key, std::uint32_t listener = 0) {
  ConnectionEntry entry = Endpoint(key, kTransportTcp, 0);
  entry.associatedAddress = listener;
  return entry;
}
ConnectionEntry UdpSocket(std::uint32_t key) { return Endpoint(key, kTransportUdp, 1); }
ConnectionEntry RawSocket(std::uint32_t key) { return Endpoint(key, kTransportRawIp, 1); }

// The records of a listing, each as its own bytes, after checking the leading count.
std::vector<Bytes> Records(const Bytes& out, std::size_t returned) {
  std::vector<Bytes> records;
  // A return of 0 means nothing was written, not even the count.
  if (returned == 0) return records;
  EXPECT_EQ(GetLe(out, 0, 4), returned - 4) << "count field: the bytes of records";
  EXPECT_EQ((returned - 4) % kRecord, 0u);
  // Only whole records are taken, so a return of 4 yields an empty list.
  for (std::size_t at = 4; at + kRecord <= returned; at += kRecord)
    records.emplace_back(out.begin() + static_cast<std::ptrdiff_t>(at),
                         out.begin() + static_cast<std::ptrdiff_t>(at + kRecord));
  return records;
}

std::string Text(const Bytes& bytes, std::size_t at, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(bytes.at(at + i));
  return text;
}

std::vector<std::uint32_t> ListedKeys(EndpointTable& table, bool all) {
  // Room for 64 records, more than any test here adds.
  Bytes out(4 + 64 * kRecord);
  std::vector<std::uint32_t> keys;
  for (const Bytes& record : Records(out, table.ListEntries(out, all)))
    keys.push_back(static_cast<std::uint32_t>(GetLe(record, 72, 4)));
  return keys;
}

class EndpointTableTest : public ::testing::Test {
 protected:
  FakeTransport transport;
  EndpointTable table{transport};
};

TEST_F(EndpointTableTest, CountsAndListingsByKind) {
  const struct {
    const char* why;
    std::vector<ConnectionEntry> added;  // oldest first
    std::uint32_t listed, tcp, udp;
    std::vector<std::uint32_t> plain, all;  // keys, newest first
  } kCases[] = {
      {"a listener with two accepted connections: the listener is only in the full listing",
       {TcpListener(1), TcpConnection(2, 1), TcpConnection(3, 1)},
       2,
       2,
       0,
       {3, 2},
       {3, 2, 1}},
      {"a UDP socket is an address object, listed by both listings",
       {UdpSocket(7)},
       1,
       0,
       1,
       {7},
       {7}},
      {"a raw socket is listed and counted, but neither as TCP nor UDP",
       {RawSocket(9)},
       1,
       0,
       0,
       {9},
       {9}},
      {"a table of listeners only: the plain listing is a count of 0, not nothing",
       {TcpListener(1), TcpListener(2)},
       0,
       0,
       0,
       {},
       {2, 1}},
      {"mixed, in the order they were added",
       {UdpSocket(10), TcpListener(11), TcpConnection(12, 11), RawSocket(13), UdpSocket(14)},
       4,
       1,
       2,
       {14, 13, 12, 10},
       {14, 13, 12, 11, 10}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // A fresh transport and table for each case, so cases share no entries.
    FakeTransport fresh;
    EndpointTable t(fresh);
    for (const ConnectionEntry& entry : c.added) ASSERT_TRUE(t.AddEntry(entry));
    const EntryCounts counts = t.CountEntries();
    // listed counts every entry but TCP listeners, tcp counts TCP entries that are not address
    // objects, and udp counts UDP sockets. In the mixed case that gives 10, 12, 13 and 14, then
    // 12, then 10 and 14.
    EXPECT_EQ(counts.listed, c.listed);
    EXPECT_EQ(counts.tcp, c.tcp);
    EXPECT_EQ(counts.udp, c.udp);
    EXPECT_EQ(ListedKeys(t, false), c.plain);
    EXPECT_EQ(ListedKeys(t, true), c.all);
  }
}

TEST_F(EndpointTableTest, UdpSocketIsOneRecordMarkedAsAddress) {
  ASSERT_TRUE(table.AddEntry(UdpSocket(7)));
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "full listing" : "plain listing");
    Bytes out(4 + 4 * kRecord);
    const auto records = Records(out, table.ListEntries(out, all));
    ASSERT_EQ(records.size(), 1u);
    // Offset 64 is IsAddress and 60 is Transport.
    EXPECT_EQ(GetLe(records[0], 64, 4), 1u) << "IsAddress";
    EXPECT_EQ(GetLe(records[0], 60, 4), 2u) << "Transport UDP";
  }
}

TEST_F(EndpointTableTest, ListingTakesOnlyWholeRecordsThatFit) {
  const struct {
    std::size_t size;
    std::size_t returned;
  } kCases[] = {
      {0, 0},                      // no room even for the count: nothing written
      {3, 0},                      //
      {4, 4},                      // a count of 0
      {4 + kRecord - 1, 4},        // one byte short of a record
      {4 + kRecord, 4 + kRecord},  //
      {4 + 2 * kRecord, 4 + 2 * kRecord},
      {4 + 3 * kRecord - 1, 4 + 2 * kRecord},
      {4 + 3 * kRecord, 4 + 3 * kRecord},
      {8 + 3 * kRecord, 4 + 3 * kRecord},  // as the desktop program sizes it: listed * 172 + 8
      {4 + 10 * kRecord, 4 + 3 * kRecord},
  };
  // Three plain connections, all of which the plain listing takes.
  for (std::uint32_t key : {1, 2, 3}) ASSERT_TRUE(table.AddEntry(TcpConnection(key)));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    transport.addressQueries.clear();
    // The 0xEE fill shows any byte written past the returned length.
    Bytes out(c.size, std::byte{0xEE});
    const std::size_t returned = table.ListEntries(out, false);
    EXPECT_EQ(returned, c.returned);
    const auto records = Records(out, returned);
    // Only entries whose records fit are refreshed. With room for two of three, the third is never
    // queried.
    EXPECT_EQ(transport.addressQueries.size(), records.size())
        << "the transport is asked only about entries that fit";
    for (std::size_t i = returned; i < out.size(); ++i)
      ASSERT_EQ(out[i], std::byte{0xEE}) << "written past the records at " << i;
  }
}

TEST_F(EndpointTableTest, TwoOfThreeFitInRoomForTwo) {
  ASSERT_TRUE(table.AddEntry(TcpListener(1)));
  for (std::uint32_t key : {2, 3, 4}) ASSERT_TRUE(table.AddEntry(TcpConnection(key, 1)));
  Bytes out(4 + 2 * kRecord);
  // 4 + 2 * 172 = 348 bytes returned, with a count of 344. The listener is left out, and of
  // connections 4, 3 and 2 the newest two fit.
  EXPECT_EQ(table.ListEntries(out, false), 4 + 2 * kRecord);
  EXPECT_EQ(GetLe(out, 0, 4), 344u);
  EXPECT_EQ(GetLe(out, 4 + 72, 4), 4u) << "newest first";
  EXPECT_EQ(GetLe(out, 4 + kRecord + 72, 4), 3u);
}

TEST_F(EndpointTableTest, EmptyTableWritesNothing) {
  for (const bool cleared : {false, true}) {
    SCOPED_TRACE(cleared ? "after Clear" : "never filled");
    if (cleared) {
      ASSERT_TRUE(table.AddEntry(UdpSocket(1)));
      table.Clear();
      EXPECT_FALSE(table.FindEntryByKey(1));
    }
    for (const bool all : {false, true}) {
      Bytes out(4 + 2 * kRecord, std::byte{0xEE});
      // Unlike a table of listeners, whose plain listing still writes a count of 0, an empty table
      // writes nothing.
      EXPECT_EQ(table.ListEntries(out, all), 0u);
      EXPECT_EQ(out, Bytes(out.size(), std::byte{0xEE}));
    }
    const EntryCounts counts = table.CountEntries();
    EXPECT_EQ(counts.listed + counts.tcp + counts.udp, 0u);
  }
}

// Every field of a listed record at its offset, against values written here by hand.
TEST_F(EndpointTableTest, ListedRecordLayout) {
  // Every field gets a distinct value, so a field read from the wrong offset shows.
  ConnectionEntry entry{};
  SetProcessName(entry, "firefox-esr");
  entry.nameValid = 1;
  entry.imagePath = 0x77777777;  // the caller's value is not kept: the table sets its handle
  entry.state = 9;               // replaced by the transport's
  entry.processId = 4242;
  entry.localAddress = Ip("127.0.0.1");  // replaced by the transport's
  entry.remoteAddress = Ip("93.184.216.34");
  entry.localPort = Port(1);
  entry.remotePort = Port(443);
  entry.bytesSent = 0xFFFFFFF0;
  entry.bytesReceived = 123456;
  entry.transport = kTransportTcp;
  entry.isAddress = 0;
  entry.associatedAddress = 500;
  entry.key = 0x00ABCDEF;
  entry.eventHandlers[0] = 0x01010101;
  entry.eventHandlers[10] = 0x0A0A0A0A;
  entry.eventContexts[0] = 0x02020202;
  entry.eventContexts[10] = 0x0B0B0B0B;
  entry.connectionContext = 0xC0C0;
  entry.next = 0xDEADBEEF;  // never handed out
  ASSERT_TRUE(table.AddEntry(entry, "/usr/lib/firefox-esr/firefox-esr"));
  transport.addresses[0x00ABCDEF] = {Ip("192.168.1.5"), Port(51000)};
  transport.states[0x00ABCDEF] = 4;

  Bytes out(4 + kRecord);
  const auto records = Records(out, table.ListEntries(out, true));
  ASSERT_EQ(records.size(), 1u);
  const Bytes& r = records[0];
  // The name is NUL-terminated inside its field, and the terminator is part of the 12 bytes
  // compared.
  EXPECT_EQ(Text(r, 0, 12), std::string("firefox-esr\0", 12));
  EXPECT_EQ(GetLe(r, 26, 1), 1u) << "NameValid";
  EXPECT_NE(GetLe(r, 27, 4), 0u) << "ImagePath handle when a path is held";
  EXPECT_NE(GetLe(r, 27, 4), 0x77777777u);
  EXPECT_EQ(GetLe(r, 31, 1), 0u);
  EXPECT_EQ(GetLe(r, 32, 4), 4u) << "State from the transport";
  EXPECT_EQ(GetLe(r, 36, 4), 4242u);
  EXPECT_EQ(GetLe(r, 40, 4), Ip("192.168.1.5")) << "LocalAddress from the transport";
  EXPECT_EQ(GetLe(r, 44, 4), Ip("93.184.216.34"));
  EXPECT_EQ(GetLe(r, 48, 2), Port(51000)) << "LocalPort from the transport";
  EXPECT_EQ(GetLe(r, 50, 2), Port(443));
  EXPECT_EQ(GetLe(r, 52, 4), 0xFFFFFFF0u);
  EXPECT_EQ(GetLe(r, 56, 4), 123456u);
  EXPECT_EQ(GetLe(r, 60, 4), 1u);
  EXPECT_EQ(GetLe(r, 64, 4), 0u);
  EXPECT_EQ(GetLe(r, 68, 4), 500u);
  EXPECT_EQ(GetLe(r, 72, 4), 0x00ABCDEFu);
  EXPECT_EQ(GetLe(r, 76, 4), 0x01010101u);
  // Handlers are 4-byte slots from offset 76, so slot 10 sits at 116. The 44 bytes up to 120 make
  // eleven slots, and contexts repeat that from 120 up to connectionContext at 164.
  EXPECT_EQ(GetLe(r, 76 + 40, 4), 0x0A0A0A0Au);
  EXPECT_EQ(GetLe(r, 120, 4), 0x02020202u);
  EXPECT_EQ(GetLe(r, 120 + 40, 4), 0x0B0B0B0Bu);
  EXPECT_EQ(GetLe(r, 164, 4), 0xC0C0u);
  // Next is written as 0 although the entry carried a value.
  EXPECT_EQ(GetLe(r, 168, 4), 0u) << "Next";
}

TEST_F(EndpointTableTest, ImagePathHandles) {
  ConnectionEntry withoutPath = UdpSocket(1);
  withoutPath.imagePath = 0x12345678;
  ASSERT_TRUE(table.AddEntry(withoutPath));
  ASSERT_TRUE(table.AddEntry(UdpSocket(2), "/usr/bin/a"));
  ASSERT_TRUE(table.AddEntry(UdpSocket(3), "/usr/bin/b"));
  ASSERT_TRUE(table.AddEntry(UdpSocket(4), ""));
  // A missing path and an empty path both give handle 0, while distinct paths get distinct nonzero
  // handles.
  const std::uint32_t none = table.FindEntryByKey(1)->imagePath;
  const std::uint32_t a = table.FindEntryByKey(2)->imagePath;
  const std::uint32_t b = table.FindEntryByKey(3)->imagePath;
  const std::uint32_t empty = table.FindEntryByKey(4)->imagePath;
  EXPECT_EQ(none, 0u) << "no path: 0, whatever the caller put there";
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(empty, 0u) << "an empty path is no path";
  EXPECT_FALSE(table.ImagePathOf(4));
  EXPECT_EQ(table.ImagePathOf(3), "/usr/bin/b");
}

TEST_F(EndpointTableTest, StoredAsGivenApartFromTheTablesFields) {
  ConnectionEntry entry = TcpConnection(5, 4);
  entry.state = 7;
  entry.processId = 99;
  entry.remoteAddress = Ip("10.1.2.3");
  entry.bytesSent = 11;
  entry.eventHandlers[3] = 33;
  entry.next = 0x5555;
  ASSERT_TRUE(table.AddEntry(entry));
  const auto found = table.FindEntryByKey(5);
  ASSERT_TRUE(found);
  // The table stores next as 0, so the entry is compared with next cleared, and every other field
  // is kept as given.
  entry.next = 0;
  EXPECT_EQ(EncodeConnectionEntry(*found), EncodeConnectionEntry(entry));
}

TEST_F(EndpointTableTest, ListingRefreshesFromTheTransportAndARefusalStoresZeros) {
  const struct {
    const char* why;
    bool answerAddress, answerState;
    std::uint32_t address;
    std::uint16_t port;
    std::uint32_t state;
  } kCases[] = {
      {"both answered", true, true, Ip("10.0.0.1"), Port(8080), 4},
      {"address refused", false, true, 0, 0, 4},
      {"state refused", true, false, Ip("10.0.0.1"), Port(8080), 0},
      {"both refused", false, false, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    FakeTransport fresh;
    EndpointTable t(fresh);
    ConnectionEntry entry = TcpConnection(1);
    entry.localAddress = Ip("172.16.0.9");
    entry.localPort = Port(1234);
    entry.state = 10;
    ASSERT_TRUE(t.AddEntry(entry));
    // The answers are set after AddEntry, so only the listing sees them.
    if (c.answerAddress) fresh.addresses[1] = {Ip("10.0.0.1"), Port(8080)};
    if (c.answerState) fresh.states[1] = 4;

    Bytes out(4 + kRecord);
    const auto records = Records(out, t.ListEntries(out, false));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(GetLe(records[0], 40, 4), c.address);
    EXPECT_EQ(GetLe(records[0], 48, 2), c.port);
    EXPECT_EQ(GetLe(records[0], 32, 4), c.state);
    // The table keeps what the listing learnt.
    const auto stored = t.FindEntryByKey(1);
    ASSERT_TRUE(stored);
    // The zeros are also written back to the stored entry.
    EXPECT_EQ(+stored->localAddress, c.address);
    EXPECT_EQ(+stored->localPort, c.port);
    EXPECT_EQ(+stored->state, c.state);
  }
}

TEST_F(EndpointTableTest, AbortOnlyConnectionsBeingSetUpOrEstablished) {
  const struct {
    const char* why;
    ConnectionEntry entry;
    // nullopt leaves the state out of the map, so QueryState refuses it.
    std::optional<std::uint32_t> state;
    bool aborted;
  } kCases[] = {
      {"a listener, even when the transport reports a live state", TcpListener(1), 4, false},
      {"a UDP socket", UdpSocket(1), 4, false},
      {"closed", TcpConnection(1), 0, false},
      {"listening", TcpConnection(1), 1, false},
      {"SYN sent", TcpConnection(1), 2, true},
      {"SYN received", TcpConnection(1), 3, true},
      {"established", TcpConnection(1), 4, true},
      {"FIN wait 1", TcpConnection(1), 5, false},
      {"time wait", TcpConnection(1), 10, false},
      {"state refused", TcpConnection(1), std::nullopt, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    FakeTransport fresh;
    EndpointTable t(fresh);
    ASSERT_TRUE(t.AddEntry(c.entry));
    if (c.state) fresh.states[1] = *c.state;
    // Key 2 is established in the transport but absent from the table, and it is not aborted.
    fresh.states[2] = 4;  // an established connection that is not in the table
    t.AbortConnection(1);
    t.AbortConnection(2);
    // Only a TCP entry that is not an address object, in state 2, 3 or 4, reaches Abort.
    EXPECT_EQ(fresh.aborts,
              c.aborted ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{});
    EXPECT_TRUE(t.FindEntryByKey(1)) << "the entry stays until its socket closes";
  }
}

TEST_F(EndpointTableTest, GetImagePathOnlyWhole) {
  const std::string path = "/opt/tools/bin/downloader-1.2x";  // 30 characters
  ASSERT_EQ(path.size(), 30u);
  ASSERT_TRUE(table.AddEntry(TcpConnection(1), path));
  ASSERT_TRUE(table.AddEntry(TcpConnection(2)));
  // The path has a NUL inside it. A path is read up to its first NUL, so only "/bin/a" and its NUL
  // come back, 7 bytes.
  ASSERT_TRUE(table.AddEntry(TcpConnection(3), std::string("/bin/a\0hidden", 13)));
  const struct {
    const char* why;
    std::uint32_t key;
    std::size_t size;
    std::string expected;  // with its NUL; empty: nothing returned
  } kCases[] = {
      {"10 bytes for a 30-character path", 1, 10, ""},
      {"no room for the NUL", 1, 30, ""},
      {"exactly the path and its NUL", 1, 31, path + '\0'},
      {"a larger buffer", 1, 100, path + '\0'},
      {"an entry without a path", 2, 100, ""},
      {"an unknown key", 9, 100, ""},
      {"a path is a C string: it ends at its first NUL", 3, 100, std::string("/bin/a\0", 7)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    Bytes out(c.size, std::byte{0xEE});
    const std::size_t returned = table.GetImagePath(c.key, out);
    // The return is the length with the NUL, or 0 when nothing fits or no path exists.
    ASSERT_EQ(returned, c.expected.size());
    EXPECT_EQ(std::memcmp(out.data(), c.expected.data(), returned), 0);
    // Nothing is written past the returned length, and nothing at all on failure.
    for (std::size_t i = returned; i < out.size(); ++i) ASSERT_EQ(out[i], std::byte{0xEE});
  }
}

TEST_F(EndpointTableTest, DuplicateKeyIsNotAdded) {
  ConnectionEntry first = UdpSocket(5);
  SetProcessName(first, "first");
  ConnectionEntry second = UdpSocket(5);
  SetProcessName(second, "second");
  ASSERT_TRUE(table.AddEntry(first, "/bin/first"));
  // A second add with the same key fails and keeps the first entry's name and path.
  EXPECT_FALSE(table.AddEntry(second, "/bin/second"));
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_EQ(ProcessNameOf(*table.FindEntryByKey(5)), "first");
  EXPECT_EQ(table.ImagePathOf(5), "/bin/first");
}

TEST_F(EndpointTableTest, ClosingAConnectionKeepsItsListener) {
  ASSERT_TRUE(table.AddEntry(TcpListener(1), "/usr/sbin/sshd"));
  ASSERT_TRUE(table.AddEntry(TcpConnection(2, 1), "/usr/sbin/sshd"));
  ASSERT_TRUE(table.AddEntry(TcpConnection(3, 1)));
  // RemoveEntry succeeds once, then fails because the key is gone.
  EXPECT_TRUE(table.RemoveEntry(2));
  EXPECT_FALSE(table.RemoveEntry(2)) << "already gone";
  EXPECT_FALSE(table.FindEntryByKey(2));
  EXPECT_FALSE(table.ImagePathOf(2));
  Bytes out(64);
  // Removing an entry also drops its path, so GetImagePath returns 0.
  EXPECT_EQ(table.GetImagePath(2, out), 0u);
  EXPECT_TRUE(table.FindEntryByKey(1));
  EXPECT_EQ(table.ImagePathOf(1), "/usr/sbin/sshd");
  // Listener 1 stays, so the full listing is 3, then 1.
  EXPECT_EQ(ListedKeys(table, true), (std::vector<std::uint32_t>{3, 1}));
  // Only connection 3 is counted, because the listener is not.
  EXPECT_EQ(table.CountEntries().listed, 1u);
  EXPECT_TRUE(table.AddEntry(TcpConnection(2, 1))) << "a closed key may come back";
}

TEST_F(EndpointTableTest, FindEntryByContext) {
  ASSERT_TRUE(table.AddEntry(TcpListener(1)));  // context 0
  ConnectionEntry older = TcpConnection(2);
  older.connectionContext = 0x500;
  ConnectionEntry newer = TcpConnection(3);
  newer.connectionContext = 0x500;
  ASSERT_TRUE(table.AddEntry(older));
  ASSERT_TRUE(table.AddEntry(newer));
  // Context 0 matches nothing.
  EXPECT_FALSE(table.FindEntryByContext(0)) << "0 finds nothing, though the listener has it";
  EXPECT_FALSE(table.FindEntryByContext(0x600));
  const auto found = table.FindEntryByContext(0x500);
  ASSERT_TRUE(found);
  // Two entries share 0x500, and the newest wins.
  EXPECT_EQ(+found->key, 3u) << "the newest";
}

TEST_F(EndpointTableTest, UpdateEntryInPlace) {
  ASSERT_TRUE(table.AddEntry(TcpConnection(1), "/bin/x"));
  const std::uint32_t handle = table.FindEntryByKey(1)->imagePath;
  EXPECT_TRUE(table.UpdateEntry(1, [](ConnectionEntry& entry) {
    entry.bytesSent += 100;
    entry.remoteAddress = Ip("10.9.8.7");
    entry.key = 2;        // the table's own fields are not the caller's to change
    entry.imagePath = 0;  //
    entry.next = 77;      //
  }));
  const auto updated = table.FindEntryByKey(1);
  ASSERT_TRUE(updated);
  EXPECT_EQ(+updated->bytesSent, 100u);
  EXPECT_EQ(+updated->remoteAddress, Ip("10.9.8.7"));
  // The path handle is unchanged and next is back to 0, so only the caller's own fields changed.
  EXPECT_EQ(+updated->imagePath, handle);
  EXPECT_EQ(+updated->next, 0u);
  EXPECT_FALSE(table.FindEntryByKey(2));
  EXPECT_TRUE(table.RemoveEntry(1)) << "still indexed by its key";

  bool called = false;
  // For an unknown key the callback never runs and UpdateEntry returns false.
  EXPECT_FALSE(table.UpdateEntry(1, [&](ConnectionEntry&) { called = true; }));
  EXPECT_FALSE(called);
}

// The transport is asked without the table lock: a query that calls back into the table
// would deadlock on it otherwise.
TEST_F(EndpointTableTest, TransportIsAskedWithoutTheLock) {
  for (std::uint32_t key : {1, 2, 3}) ASSERT_TRUE(table.AddEntry(TcpConnection(key)));
  std::vector<std::uint32_t> seen;
  transport.onQuery = [&](std::uint32_t key) {
    if (table.FindEntryByKey(key)) seen.push_back(key);
  };
  Bytes out(4 + 3 * kRecord);
  EXPECT_EQ(Records(out, table.ListEntries(out, true)).size(), 3u);
  // Entries are queried newest first, and each is still found from inside the query.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{3, 2, 1}));
}

// A listing lists what the table held when it began: an entry closed meanwhile is still in
// it, an entry opened meanwhile waits for the next listing.
TEST_F(EndpointTableTest, EntriesChangedDuringAListing) {
  ASSERT_TRUE(table.AddEntry(TcpConnection(1), "/bin/one"));
  ASSERT_TRUE(table.AddEntry(TcpConnection(2)));
  transport.addresses[1] = {Ip("10.0.0.1"), Port(1)};
  transport.addresses[2] = {Ip("10.0.0.2"), Port(2)};
  // While the listing queries key 2, the newest and first, entry 1 is removed and entry 3 is
  // added.
  transport.onQuery = [&](std::uint32_t key) {
    if (key != 2) return;
    EXPECT_TRUE(table.RemoveEntry(1));
    EXPECT_TRUE(table.AddEntry(TcpConnection(3)));
  };
  Bytes out(4 + 8 * kRecord);
  const auto records = Records(out, table.ListEntries(out, true));
  ASSERT_EQ(records.size(), 2u);
  // The listing holds 2 then 1, as the table stood when it began, and 3 is absent.
  EXPECT_EQ(GetLe(records[0], 72, 4), 2u);
  EXPECT_EQ(GetLe(records[1], 72, 4), 1u);
  EXPECT_EQ(GetLe(records[1], 40, 4), Ip("10.0.0.1")) << "refreshed like the others";
  EXPECT_NE(GetLe(records[1], 27, 4), 0u) << "its path handle as it stood";

  transport.onQuery = nullptr;
  // The next listing sees 3 and 2.
  EXPECT_EQ(ListedKeys(table, true), (std::vector<std::uint32_t>{3, 2}));
}

// One thread lists while others add, update and remove; run under ThreadSanitizer too.
TEST_F(EndpointTableTest, ListingWhileTheTableChanges) {
  // The transport answers each key with an address equal to the key, so a record whose address at
  // 40 differs from its key at 72 was mixed from two entries.
  constexpr std::uint32_t kKeys = 64;
  for (std::uint32_t key = 1; key <= kKeys; ++key) {
    transport.addresses[key] = {key, static_cast<std::uint16_t>(key)};
    transport.states[key] = 4;
  }
  std::atomic<bool> malformed = false;
  std::thread lister([&] {
    Bytes out(4 + (kKeys + 1) * kRecord);
    for (int round = 0; round < 300; ++round) {
      // Alternates plain and full listings.
      const std::size_t returned = table.ListEntries(out, round % 2 == 0);
      if (returned == 0) continue;
      // The count must equal returned - 4 and hold a whole number of records.
      if (GetLe(out, 0, 4) != returned - 4 || (returned - 4) % kRecord != 0) malformed = true;
      for (std::size_t at = 4; at < returned; at += kRecord) {
        const auto key = GetLe(out, at + 72, 4);
        // A key of 0, a key above 64, or an address unlike the key marks a malformed record.
        if (key == 0 || key > kKeys || GetLe(out, at + 40, 4) != key) malformed = true;
      }
      table.CountEntries();
    }
  });
  std::thread changer([&] {
    for (int round = 0; round < 20; ++round) {
      for (std::uint32_t key = 1; key <= kKeys; ++key)
        table.AddEntry(key % 3 == 0 ? TcpListener(key) : TcpConnection(key), "/bin/p");
      for (std::uint32_t key = 1; key <= kKeys; ++key)
        table.UpdateEntry(key, [](ConnectionEntry& entry) { ++entry.bytesReceived; });
      // Odd keys are removed each round.
      for (std::uint32_t key = 1; key <= kKeys; key += 2) table.RemoveEntry(key);
      table.AbortConnection(2);
      // Clear runs in rounds 2, 7, 12 and 17.
      if (round % 5 == 2) table.Clear();
    }
  });
  lister.join();
  changer.join();
  EXPECT_FALSE(malformed);
  // After round 19 the 32 even keys remain.
  EXPECT_EQ(table.Size(), kKeys / 2) << "the even keys: the last round removed the odd ones";
  // Added again after the Clear of round 17, updated in rounds 18 and 19.
  EXPECT_EQ(+table.FindEntryByKey(2)->bytesReceived, 2u);
}

TEST(ProcessIdentityTest, ApplyNamesTheEntry) {
  ConnectionEntry entry{};
  // The name keeps its first 26 bytes, "a-program-name-longer-than", the width before NameValid at
  // offset 26 of a record.
  ApplyProcessIdentity(entry, {"a-program-name-longer-than-26-bytes", "/x", 321});
  EXPECT_EQ(ProcessNameOf(entry), "a-program-name-longer-than");
  EXPECT_EQ(+entry.nameValid, 1);
  EXPECT_EQ(+entry.processId, 321u);
  EXPECT_EQ(+entry.imagePath, 0u) << "the path goes to the table, not the record";
}

}  // namespace
}  // namespace pylo::testing
