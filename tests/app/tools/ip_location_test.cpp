/*
 * Builds location tables byte by byte, packs them with zlib, and checks that ParseLocationTable,
 * ParseLocationContent and LoadLocationTable read them and that LookupLocation and FindText answer
 * from them. The content these helpers produce is a little-endian entry count and area size,
 * followed by entries that each hold a low bound, a high bound, a length byte and that many text
 * bytes. The tests expect the last entry containing an address to win. A table cut short keeps
 * only its whole entries, and any unusable input leaves an empty table with a reason. GbkToUtf8 is
 * checked on its own.
 */
#include "app/tools/ip_location.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::byte>;

// Appends the four bytes low byte first: Ip(127, 0, 0, 0), which is 0x7F000000, goes in as 00 00
// 00 7F.
void Le32(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(std::byte((value >> (8 * i)) & 0xFF));
}
// Appends each value as one byte; used for the length bytes and the text of the entries.
void Raw(Bytes& bytes, std::initializer_list<unsigned char> values) {
  for (const unsigned char value : values) bytes.push_back(std::byte(value));
}

// Packs the octets with the first one highest, so Ip(127, 0, 0, 1) is 0x7F000001 and numeric order
// matches address order.
constexpr std::uint32_t Ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

// The four entries of the table, 45 bytes.
Bytes EntryArea() {
  // Each entry is 8 bytes of bounds, 1 length byte and its text: 13, 9, 12 and 11 bytes, which
  // make the 45 asserted below.
  Bytes area;
  Le32(area, Ip(127, 0, 0, 0));            // entry 1: low bound
  Le32(area, Ip(128, 255, 255, 255));      //          high bound
  Raw(area, {4, 0xB1, 0xB1, 0xBE, 0xA9});  // n = 4, "北京" in GBK
  Le32(area, Ip(10, 0, 0, 0));             // entry 2: 10.0.0.0 to 10.255.255.255
  Le32(area, Ip(10, 255, 255, 255));
  Raw(area, {0});               //          n = 0, no text
  Le32(area, Ip(10, 1, 0, 0));  // entry 3: 10.1.0.0 to 10.1.255.255
  Le32(area, Ip(10, 1, 255, 255));
  Raw(area, {3, 'L', 'A', 'N'});  //          n = 3, "LAN"
  Le32(area, Ip(128, 0, 0, 1));   // entry 4: the single address 128.0.0.1, inside entry 1
  Le32(area, Ip(128, 0, 0, 1));
  Raw(area, {2, 'X', '1'});  //          n = 2, "X1"
  return area;
}

// The inflated content: entry count, area size, then `areaSize` bytes of the area.
Bytes Content(std::uint32_t count, std::uint32_t areaSize, const Bytes& area) {
  Bytes content;
  Le32(content, count);
  Le32(content, areaSize);
  // Copies at most what the area holds, so announcing 46 over a 45-byte area gives content shorter
  // than its header claims, while a smaller size cuts entries off.
  content.insert(content.end(), area.begin(),
                 area.begin() + std::min<std::size_t>(areaSize, area.size()));
  return content;
}

Bytes Compress(const Bytes& content) {
  uLongf size = compressBound(content.size());
  Bytes stream(size);
  // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
  // void; the buffer starts at compressBound, the worst case, and is shrunk to the size compress
  // reports.
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(stream.data()), &size,
                     reinterpret_cast<const Bytef*>(content.data()), content.size()),
            Z_OK);
  stream.resize(size);
  return stream;
}

TEST(LookupLocation, LastContainingEntryWins) {
  const Bytes area = EntryArea();
  // Guards the entry offsets that the cut-area cases in the next test depend on.
  ASSERT_EQ(area.size(), 45u);
  const LocationLoad load = ParseLocationTable(Compress(Content(4, 45, area)));
  ASSERT_EQ(load.error, "");
  const struct {
    const char* why;
    std::uint32_t address;
    const char* location;
  } kCases[] = {
      {"inside, GBK shown as UTF-8", Ip(127, 0, 0, 1), "北京"},
      {"the low bound is inside", Ip(127, 0, 0, 0), "北京"},
      {"the high bound is inside (unsigned compare)", Ip(128, 255, 255, 255), "北京"},
      {"the later of two containing entries", Ip(128, 0, 0, 1), "X1"},
      {"next to the later entry", Ip(128, 0, 0, 2), "北京"},
      {"an entry without text matches with an empty text", Ip(10, 2, 3, 4), ""},
      {"the walk goes on after an entry without text", Ip(10, 1, 2, 3), "LAN"},
      {"outside every entry", Ip(9, 255, 255, 255), ""},
      {"the top address", Ip(255, 255, 255, 255), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(load.table.LookupLocation(c.address), c.location);
  }
  // LookupLocation gives an empty text both for a match without text and for no match; FindText
  // tells them apart, giving an empty string against nullopt.
  EXPECT_EQ(load.table.FindText(Ip(10, 2, 3, 4)), std::optional<std::string>(""));
  EXPECT_EQ(load.table.FindText(Ip(9, 255, 255, 255)), std::nullopt);
}

TEST(LookupLocation, TheWalkStaysInsideTheCountAndTheArea) {
  const Bytes area = EntryArea();
  const struct {
    const char* why;
    std::uint32_t count, areaSize;
    const char* at128001;  // what 128.0.0.1 gives
    const char* at10123;   // what 10.1.2.3 gives
  } kCases[] = {
      {"a count beyond the entries", 1000, 45, "X1", "LAN"},
      {"a count of one reads only the first entry", 1, 45, "北京", ""},
      {"an area that cuts the last entry", 4, 44, "北京", "LAN"},
      {"an area that cuts inside an entry's bounds", 4, 30, "北京", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // Parses the inflated content directly, with no zlib step.
    const LocationLoad load = ParseLocationContent(Content(c.count, c.areaSize, area));
    ASSERT_EQ(load.error, "");
    EXPECT_EQ(load.table.LookupLocation(Ip(128, 0, 0, 1)), c.at128001);
    EXPECT_EQ(load.table.LookupLocation(Ip(10, 1, 2, 3)), c.at10123);
  }
}

TEST(ParseLocationTable, UnusableFilesGiveAnEmptyTableAndAReason) {
  const Bytes good = Compress(Content(4, 45, EntryArea()));
  // Dropping the last six bytes removes the zlib checksum trailer and part of the data; flipping
  // byte 2 hits the first byte after the two-byte zlib header.
  Bytes cut = good;
  cut.resize(cut.size() - 6);
  Bytes damaged = good;
  damaged[2] ^= std::byte{0xFF};
  Bytes notZlib;
  Raw(notZlib, {'I', 'P', 'C', 0, 1, 2, 3});
  // Six bytes cannot hold the eight-byte count-and-size header, and announcing 46 bytes over a
  // 45-byte area leaves the last byte missing.
  const struct {
    const char* why;
    Bytes stream;
  } kCases[] = {
      {"not a zlib stream", notZlib},
      {"an empty file", {}},
      {"the stream ends early", cut},
      {"the stream is damaged", damaged},
      {"the content ends inside its header", Compress(Bytes(6, std::byte{1}))},
      {"the content ends before the announced area", Compress(Content(4, 46, EntryArea()))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const LocationLoad load = ParseLocationTable(c.stream);
    EXPECT_NE(load.error, "");
    // A failed parse leaves no partial table behind, and lookups on it still answer with an empty
    // text.
    EXPECT_TRUE(load.table.Empty());
    EXPECT_EQ(load.table.LookupLocation(Ip(127, 0, 0, 1)), "");
  }
}

TEST(ParseLocationTable, InflatingStopsAtTheLimit) {
  // 1 MiB of zeros is a valid empty table (count 0, area 0, the rest ignored) that packs
  // into a kilobyte: a small bomb.
  const Bytes bomb = Compress(Bytes(1 << 20, std::byte{0}));
  ASSERT_LT(bomb.size(), 2000u);
  // The second argument caps the inflated size. 64 KiB stops the 1 MiB stream, and the cap is
  // inclusive, so 1 << 20 passes where one byte less fails.
  EXPECT_NE(ParseLocationTable(bomb, 64 * 1024).error, "");
  EXPECT_EQ(ParseLocationTable(bomb, 1 << 20).error, "");  // exactly the limit is still fine
  EXPECT_NE(ParseLocationTable(bomb, (1 << 20) - 1).error, "");
}

class LoadLocationTableTest : public ::testing::Test {
 protected:
  // Writes the bytes to IPC.DAT in the temporary folder and returns its path; ofstream truncates,
  // so each call replaces the file.
  std::string Write(const Bytes& bytes) const {
    const fs::path path = folder_ / "IPC.DAT";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  testing::TempFolder folder_;
};

TEST_F(LoadLocationTableTest, FromTheFile) {
  const LocationLoad load = LoadLocationTable(Write(Compress(Content(4, 45, EntryArea()))));
  EXPECT_EQ(load.error, "");
  EXPECT_EQ(load.table.LookupLocation(Ip(10, 1, 0, 0)), "LAN");
}

TEST_F(LoadLocationTableTest, AMissingFileIsNoError) {
  // Nothing is written here: an absent file gives an empty table, not a failure.
  const LocationLoad load = LoadLocationTable((folder_ / "IPC.DAT").string());
  EXPECT_EQ(load.error, "");
  EXPECT_TRUE(load.table.Empty());
  EXPECT_EQ(load.table.LookupLocation(Ip(127, 0, 0, 1)), "");
}

TEST_F(LoadLocationTableTest, ABrokenFileIsNamedInTheReason) {
  Bytes notZlib;
  Raw(notZlib, {1, 2, 3});
  const std::string path = Write(notZlib);
  const LocationLoad load = LoadLocationTable(path);
  // rfind from position 0 can only match at the start, so this checks that the error begins with
  // the path and a colon.
  EXPECT_EQ(load.error.rfind(path + ": ", 0), 0u) << load.error;
  // Opening the folder itself as the table file must give an error, unlike a missing file.
  EXPECT_NE(LoadLocationTable(folder_.Path().string()).error, "");  // a folder cannot be read
}

TEST(GbkToUtf8, Cases) {
  // An invalid byte, or a lead byte with no trail byte after it, becomes one three-byte UTF-8
  // replacement sequence, and the bytes around it are kept.
  const struct {
    const char* why;
    std::string gbk;
    std::string utf8;
  } kCases[] = {
      {"ASCII stays", "China Telecom", "China Telecom"},
      {"two-byte characters", "\xB1\xB1\xBE\xA9\xB5\xE7\xD0\xC5", "北京电信"},
      {"a byte GBK lacks",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"a lead byte cut off at the end", "x\xB1", "x\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
  }
}

}  // namespace
}  // namespace kest
