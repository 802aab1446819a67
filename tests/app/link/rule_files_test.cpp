#include "app/link/rule_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "tests/app/link/rule_file_fixtures.h"

namespace kest::testing {
namespace {

std::vector<PacketRuleItem> FileOrder(const std::vector<PacketRuleItem>& items) {
  // PacketItems() is kept TCP, IP, UDP, ICMP, TCP; the file groups IP, ICMP, TCP, TCP, UDP.
  return {items[1], items[3], items[0], items[4], items[2]};
}

TEST(RuleFileBytes, EmptyApplicationListIs41Bytes) {
  Bytes payload(25);
  PutLe(payload, 0, 25, 4);  // TotalSize
  // RefCount, rule count, rules offset, PoolSize, PoolOffset: 0; then the spare byte.
  const Bytes expected = WithFileHeader("PYLA", payload);
  ASSERT_EQ(expected.size(), 41u);
  EXPECT_EQ(EncodeAppRuleFile({}), expected);
  const auto rules = DecodeAppRuleFile(expected);
  ASSERT_TRUE(rules);
  EXPECT_TRUE(rules->empty());
}

TEST(RuleFileBytes, EmptyPacketListIs88Bytes) {
  Bytes payload(72);
  PutLe(payload, 0, 72, 4);                                                      // total size
  for (std::size_t p = 0; p < 5; ++p) PutLe(payload, 4 + 4 * p, 52 + 4 * p, 4);  // groups
  PutLe(payload, 44, 72, 4);  // pool offset; pool size 0 and five zero count words follow
  const Bytes expected = WithFileHeader("PYLO", payload);
  ASSERT_EQ(expected.size(), 88u);
  EXPECT_EQ(EncodePacketRuleFile({}), expected);
  const auto rules = DecodePacketRuleFile(expected);
  ASSERT_TRUE(rules);
  EXPECT_TRUE(rules->empty());
}

TEST(RuleFileBytes, ApplicationRulesMatchTheFixture) {
  EXPECT_EQ(EncodeAppRuleFile(AppItems()), AppFileFixture());
  const auto loaded = DecodeAppRuleFile(AppFileFixture());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, AppItems());
}

TEST(RuleFileBytes, PacketRulesAreGroupedByProtocol) {
  EXPECT_EQ(EncodePacketRuleFile(PacketItems()), PacketFileFixture());
  const auto loaded = DecodePacketRuleFile(PacketFileFixture());
  ASSERT_TRUE(loaded);
  // Back in the order IP, ICMP, TCP, UDP; the two TCP rules keep their order.
  EXPECT_EQ(*loaded, FileOrder(PacketItems()));
}

TEST(RuleFileBytes, PoolPlacementFromTheFirstRule) {
  AppRuleItem rule;
  rule.path = "/bin/curl";  // 9 characters: pool bytes 0 to 9
  rule.rule.ip.localAddress = {1, 3, 0};
  rule.rule.ip.remoteAddress = {1, 2, 0};
  rule.Values(AppList::kIpLocalAddress) = {1, 2, 3};
  rule.Values(AppList::kIpRemoteAddress) = {4, 5};
  rule.rule.udp.remotePort = {1, 1, 0};  // the next item starts from offset 36
  rule.Values(AppList::kUdpRemotePort) = {6};
  const Bytes file = EncodeAppRuleFile(std::vector{rule});
  const std::size_t record = 16 + 24, pool = record + 158;
  EXPECT_EQ(GetLe(file, record + 28 + 5, 4), 3u);    // first list at byte 12
  EXPECT_EQ(GetLe(file, record + 37 + 5, 4), 7u);    // second at byte 28
  EXPECT_EQ(GetLe(file, record + 117 + 5, 4), 10u);  // 36 moves on to 40
  EXPECT_EQ(GetLe(file, pool + 12, 4), 1u);
  EXPECT_EQ(GetLe(file, pool + 28, 4), 4u);
  EXPECT_EQ(GetLe(file, pool + 40, 4), 6u);
}

TEST(RuleFileBytes, ManyRulesOfOneProtocolCountInOneWord) {
  PacketRuleItem tcp;
  tcp.rule.protocol = 3;
  const std::vector<PacketRuleItem> rules(300, tcp);
  const Bytes file = EncodePacketRuleFile(rules);
  const std::size_t payload = 16;
  EXPECT_EQ(GetLe(file, payload + 16, 4), 64u);              // TCP group behind three empty ones
  EXPECT_EQ(GetLe(file, payload + 64, 4), 300u);             // its count word
  EXPECT_EQ(GetLe(file, payload + 20, 4), 68u + 109 * 300);  // UDP group right behind
  const auto loaded = DecodePacketRuleFile(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->size(), 300u);
}

TEST(RuleFileBytes, RuleOfUnknownProtocolIsNotStored) {
  PacketRuleItem odd;
  odd.rule.protocol = 7;
  odd.name = "odd";
  std::vector<PacketRuleItem> rules = PacketItems();
  rules.insert(rules.begin() + 2, odd);
  const Bytes file = EncodePacketRuleFile(rules);
  // Its record and pool room are counted in the sizes and stay zero; no group holds it.
  const std::size_t payload = 16, poolAt = 72 + 109 * 6, poolSize = 109 + 8 + 5;
  EXPECT_EQ(GetLe(file, payload + 44, 4), poolAt);
  EXPECT_EQ(GetLe(file, payload + 48, 4), poolSize);
  EXPECT_EQ(GetLe(file, payload + 20, 4), 504u);  // the UDP group where it was without it
  for (std::size_t i = 617; i < poolAt; ++i) EXPECT_EQ(file[payload + i], std::byte{0}) << i;
  const auto loaded = DecodePacketRuleFile(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, FileOrder(PacketItems()));
}

TEST(RuleFileBytes, EmptyListReservesRoomButPlacesNothing) {
  AppRuleItem rule;
  rule.path = "x";
  rule.rule.tcp.localPort = {1, 0, 0x12345678};
  const Bytes file = EncodeAppRuleFile(std::vector{rule});
  const std::size_t payload = 16;
  EXPECT_EQ(GetLe(file, payload + 16, 4), 2u + 4);       // PoolSize: path 2 + list 4·(0 + 1)
  EXPECT_EQ(GetLe(file, payload + 24 + 59 + 1, 4), 0u);  // count
  EXPECT_EQ(GetLe(file, payload + 24 + 59 + 5, 4), 0x12345678u);  // Second as it was
  const auto loaded = DecodeAppRuleFile(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->front(), rule);
}

TEST(RuleFileLoad, AppendsToTheList) {
  TempFolder folder;
  WriteBytes(folder.File("rulea.dat"), AppFileFixture());
  AppRuleList list;
  AppRuleItem first;
  first.path = "/already/here";
  list.Append(first);
  ASSERT_TRUE(LoadAppRuleFile(folder.File("rulea.dat"), list));
  std::vector<AppRuleItem> expected = {first};
  for (const AppRuleItem& rule : AppItems()) expected.push_back(rule);
  EXPECT_EQ(list.Snapshot(), expected);
}

TEST(RuleFileLoad, MissingOrUnreadableFileIsRefused) {
  TempFolder folder;
  AppRuleList apps;
  PacketRuleList packets;
  EXPECT_FALSE(LoadAppRuleFile(folder.File("rulea.dat"), apps));
  EXPECT_FALSE(LoadPacketRuleFile(folder.Path(), packets));  // a folder, not a file
  ASSERT_EQ(::mkfifo(folder.File("rulep.dat").c_str(), 0600), 0);
  EXPECT_FALSE(LoadPacketRuleFile(folder.File("rulep.dat"), packets));  // and never waits
  EXPECT_EQ(apps.Size() + packets.Size(), 0u);
}

// The checksum is written but not required: a rule file someone's tool rewrote without it
// keeps the user's rules.
TEST(RuleFileLoad, AnAlteredChecksumStillLoads) {
  TempFolder folder;
  Bytes file = AppFileFixture();
  file[12] ^= std::byte{1};
  WriteBytes(folder.File("rulea.dat"), file);
  AppRuleList list;
  ASSERT_TRUE(LoadAppRuleFile(folder.File("rulea.dat"), list));
  EXPECT_EQ(list.Snapshot(), AppItems());
}

TEST(RuleFileLoad, BytesAfterThePayloadAreNotRead) {
  TempFolder folder;
  Bytes file = PacketFileFixture();
  file.resize(file.size() + 5, std::byte{0x5A});
  WriteBytes(folder.File("rulep.dat"), file);
  PacketRuleList list;
  ASSERT_TRUE(LoadPacketRuleFile(folder.File("rulep.dat"), list));
  EXPECT_EQ(list.Snapshot(), FileOrder(PacketItems()));
}

TEST(RuleFileSave, WritesBothFilesAndLoadsThemBack) {
  TempFolder folder;
  AppRuleList apps;
  PacketRuleList packets;
  apps.AppendAll(AppItems());
  packets.AppendAll(PacketItems());
  ASSERT_TRUE(SaveAppRules(folder.Path(), apps));
  ASSERT_TRUE(SavePacketRules(folder.Folder(), packets));
  EXPECT_EQ(ReadBytes(folder.File("rulea.dat")), AppFileFixture());
  EXPECT_EQ(ReadBytes(folder.File("rulep.dat")), PacketFileFixture());
  // An empty list rewrites its file too.
  AppRuleList empty;
  ASSERT_TRUE(SaveAppRules(folder.Path(), empty));
  EXPECT_EQ(ReadBytes(folder.File("rulea.dat")).size(), 41u);
}

// A writer that passes on `allowed` bytes, then fails as a full disk would.
WriteCall FailingAfter(std::size_t allowed, ssize_t failure = -1) {
  auto left = std::make_shared<std::size_t>(allowed);
  return [left, failure](int fd, const void* data, std::size_t size) -> ssize_t {
    if (*left == 0) {
      errno = ENOSPC;
      return failure;
    }
    const std::size_t chunk = std::min(size, *left);
    *left -= chunk;
    return PosixWrite(fd, data, chunk);
  };
}

TEST(RuleFileSave, FailedWriteLeavesTheOldFileWhole) {
  const struct {
    const char* why;
    std::size_t allowed;
    ssize_t failure;
  } kCases[] = {
      {"fails at once", 0, -1},
      {"fails midway", 100, -1},
      {"stops making progress midway", 57, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TempFolder folder;
    const Bytes old = AppFileFixture();
    WriteBytes(folder.File("rulea.dat"), old);
    AppRuleList list;
    list.AppendAll(AppItems());
    list.Append(AppItems().front());
    EXPECT_FALSE(SaveAppRules(folder.Path(), list, FailingAfter(c.allowed, c.failure)));
    EXPECT_EQ(ReadBytes(folder.File("rulea.dat")), old);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"rulea.dat"});  // no temporary left
  }
}

TEST(RuleFileSave, ShortWritesAreCarriedOnAndModeIsKept) {
  TempFolder folder;
  WriteBytes(folder.File("rulep.dat"), {});
  ASSERT_EQ(::chmod(folder.File("rulep.dat").c_str(), 0640), 0);
  PacketRuleList list;
  list.AppendAll(PacketItems());
  const WriteCall trickle = [](int fd, const void* data, std::size_t size) {
    return PosixWrite(fd, data, std::min<std::size_t>(size, 7));
  };
  ASSERT_TRUE(SavePacketRules(folder.Path(), list, trickle));
  EXPECT_EQ(ReadBytes(folder.File("rulep.dat")), PacketFileFixture());
  struct stat info {};
  ASSERT_EQ(::stat(folder.File("rulep.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(RuleFileSave, UnwritableFolderReportsFailure) {
  AppRuleList list;
  EXPECT_FALSE(SaveAppRules("/nonexistent/folder", list));
}

}  // namespace
}  // namespace kest::testing
