// Spoilt rule files: each is refused whole and leaves the list as it was.
#include <gtest/gtest.h>

#include <functional>

#include "app/link/rule_files.h"
#include "tests/app/link/rule_file_fixtures.h"

namespace kest::testing {
namespace {

// The file's 16-byte header comes first, so a payload offset plus this gives the file offset that
// Put writes to.
constexpr std::size_t kPayload = 16;  // payload offsets within the file

// Where the fixtures' records and pools lie in their payloads.
namespace app_at {
// Payload offsets: the 24-byte payload header, two 158-byte records, then the 63-byte pool at 24 +
// 158·2 = 340.
constexpr std::size_t kRuleA = 24, kRuleB = 24 + 158, kPool = 340;
}
namespace packet_at {
constexpr std::size_t kIp = 56, kTcp1 = 286, kTcp2 = 395, kUdp = 508, kPool = 617;
}

struct Spoilt {
  const char* why;
  std::function<void(Bytes&)> spoil;
  // Header cases leave this false: they change the header or the file's length, so the loader must
  // refuse them on those fields alone.
  bool reseal;  // make the CRC right again, so that only the spoilt field can refuse the file
};

void Put(Bytes& file, std::size_t payloadOffset, std::uint64_t value, std::size_t width = 4) {
  PutLe(file, kPayload + payloadOffset, value, width);
}

// Header faults shared by both files.
std::vector<Spoilt> HeaderCases(const char* otherMagic) {
  return {
      {"shorter than the header", [](Bytes& f) { f.resize(10); }, false},
      {"the other file's magic", [otherMagic](Bytes& f) { PutText(f, 0, otherMagic); }, false},
      {"version 255", [](Bytes& f) { PutLe(f, 4, 255, 4); }, false},
      {"version 257", [](Bytes& f) { PutLe(f, 4, 257, 4); }, false},
      {"payload one byte short", [](Bytes& f) { f.pop_back(); }, false},
      {"PayloadSize far beyond the file", [](Bytes& f) { PutLe(f, 8, 0xFFFFFFF0, 4); }, false},
  };
}

// First proves the unspoilt file loads, so that every later refusal comes from its one spoilt
// field.
template <typename Rule>
void ExpectAllRefused(const Bytes& good, const std::vector<Spoilt>& cases,
                      const std::function<bool(const std::string&, RuleList<Rule>&)>& load,
                      const Rule& resident) {
  TempFolder folder;
  const std::string path = folder.File("rules.dat");
  {
    SCOPED_TRACE("the unspoilt fixture loads");
    WriteBytes(path, good);
    RuleList<Rule> list;
    ASSERT_TRUE(load(path, list));
  }
  // Each case spoils a fresh copy of the good file, so spoils never pile up across cases.
  for (const Spoilt& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes file = good;
    c.spoil(file);
    if (c.reseal) Reseal(file);
    WriteBytes(path, file);
    RuleList<Rule> list;
    // A refused file must leave exactly this one resident item: nothing read before the fault may
    // be appended.
    list.Append(resident);
    EXPECT_FALSE(load(path, list));
    EXPECT_EQ(list.Snapshot(), std::vector<Rule>{resident});
  }
}

TEST(RuleFileRefusal, ApplicationFile) {
  std::vector<Spoilt> cases = HeaderCases("PYLO");
  const std::vector<Spoilt> payloadCases = {
      {"payload shorter than its header",
       [](Bytes& f) {
         // The header's size and the file agree, but 20 bytes cannot hold the 24-byte payload
         // header.
         PutLe(f, 8, 20, 4);
         f.resize(kPayload + 20);
       },
       true},
      {"rule count beyond the payload", [](Bytes& f) { Put(f, 8, 3); }, true},
      {"pool reaching one byte past the payload", [](Bytes& f) { Put(f, 20, 318); }, true},
      {"PoolSize far beyond the payload", [](Bytes& f) { Put(f, 16, 0xFFFFFFFF); }, true},
      {"pool offset and size wrapping 32 bits",
       [](Bytes& f) {
         Put(f, 20, 0xFFFFFFF0);
         // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so an end checked in 32-bit sums would fall
         // inside the payload.
         Put(f, 16, 0x20);
       },
       true},
      {"path offset at the pool's end", [](Bytes& f) { Put(f, app_at::kRuleA + 4, 63); }, true},
      {"path without its NUL inside the pool (the spare byte is not the pool's)",
       [](Bytes& f) {
         // Pool bytes 56 to 62 all become 'x'; the zero at payload byte 403 lies past the pool and
         // must not count as the NUL.
         Put(f, app_at::kRuleB + 4, 56);
         for (std::size_t i = 56; i < 63; ++i) Put(f, app_at::kPool + i, 'x', 1);
       },
       true},
      {"list reaching one entry past the pool",
       [](Bytes& f) { Put(f, app_at::kRuleA + 37 + 5, 14); }, true},
      {"list count far beyond the pool",
       [](Bytes& f) { Put(f, app_at::kRuleA + 28 + 1, 0xFFFFFFFF); }, true},
      {"list index far beyond the pool",
       [](Bytes& f) { Put(f, app_at::kRuleB + 77 + 5, 0x40000000); }, true},
  };
  // Header cases run first, then the payload cases, all against the same resident.
  cases.insert(cases.end(), payloadCases.begin(), payloadCases.end());
  AppRuleItem resident;
  resident.path = "/resident";
  ExpectAllRefused<AppRuleItem>(AppFileFixture(), cases, LoadAppRuleFile, resident);
}

TEST(RuleFileRefusal, PacketFile) {
  std::vector<Spoilt> cases = HeaderCases("PYLA");
  const std::vector<Spoilt> payloadCases = {
      {"payload shorter than its header",
       [](Bytes& f) {
         PutLe(f, 8, 48, 4);
         // 48 bytes stop short of the 72-byte payload header that holds the group offsets and the
         // pool's place.
         f.resize(kPayload + 48);
       },
       true},
      {"group offset at the payload's end", [](Bytes& f) { Put(f, 4, 726); }, true},
      {"group count word crossing the payload's end", [](Bytes& f) { Put(f, 12, 723); }, true},
      {"group count beyond the payload", [](Bytes& f) { Put(f, 504, 3); }, true},
      {"pool reaching one byte past the payload", [](Bytes& f) { Put(f, 48, 110); }, true},
      {"pool offset and size wrapping 32 bits",
       [](Bytes& f) {
         // As in the application file: 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits.
         Put(f, 44, 0xFFFFFFF0);
         Put(f, 48, 0x20);
       },
       true},
      {"a record not in offset form", [](Bytes& f) { Put(f, packet_at::kTcp1, 0, 1); }, true},
      {"name's length word crossing the pool's end",
       [](Bytes& f) { Put(f, packet_at::kIp + 1 + 96, 106); }, true},
      {"text length beyond the pool", [](Bytes& f) { Put(f, packet_at::kPool + 33, 200); }, true},
      {"text without its NUL among its L bytes",
       [](Bytes& f) { Put(f, packet_at::kPool + 55, 'x', 1); }, true},
      {"text of length word 0", [](Bytes& f) { Put(f, packet_at::kPool + 84, 0); }, true},
      {"description far outside the pool",
       [](Bytes& f) { Put(f, packet_at::kUdp + 101, 0xFFFFFFFF); }, true},
      {"list reaching past the pool", [](Bytes& f) { Put(f, packet_at::kTcp2 + 1 + 55 + 5, 26); },
       true},
      {"list count far beyond the pool",
       [](Bytes& f) { Put(f, packet_at::kTcp1 + 1 + 46 + 1, 0x80000000); }, true},
  };
  // Case by case, these payload offsets: 723 leaves three bytes for a four-byte count; three UDP
  // records from 508 need 327 bytes; a pool of 110 from 617 ends at 727, past 726; index 26 with
  // two entries ends at byte 112 of the 109-byte pool; a count of 0x80000000 times four wraps to
  // 0.
  cases.insert(cases.end(), payloadCases.begin(), payloadCases.end());
  PacketRuleItem resident;
  resident.name = "resident";
  // The packet loader is checked with a resident named item, so a partial append would show in the
  // snapshot.
  ExpectAllRefused<PacketRuleItem>(PacketFileFixture(), cases, LoadPacketRuleFile, resident);
}

}  // namespace
}  // namespace kest::testing
