/*
 * Checks CopyFileTo on files in a fresh folder per test. Sizes sit on either side of the
 * 32768-byte piece, a longer target must be cut to the source's length, a source and target given
 * as the same path text must be kept, and a set of bad sources and targets must make it return
 * false. Each test writes its source with WriteFile, calls CopyFileTo and compares ReadFile of the
 * target with the bytes it wrote.
 */
#include "app/link/file_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

class CopyFileToTest : public ::testing::Test {
 protected:
  // Joins name onto the fixture's temporary folder, so every path a test uses lies inside it.
  std::string PathOf(const char* name) const { return (folder_ / name).string(); }

  testing::TempFolder folder_;
};

// Bytes that differ from piece to piece, so a repeated or skipped piece shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Example: byte 1 is 7 and byte 251 is (1757 + 1) & 0xFF = 222. Without the i / 251 term the
  // bytes would repeat every 256, which divides the piece size.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(CopyFileToTest, CopiesEveryByteAroundThePieceSize) {
  // 32768 is one piece; 65536 ends with an empty read after two whole pieces.
  for (const std::size_t size : {0u, 1u, 32767u, 32768u, 32769u, 65536u, 65537u}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    WriteFile(PathOf("source"), bytes);
    ASSERT_TRUE(CopyFileTo(PathOf("source"), PathOf("target")));
    // EXPECT_TRUE on == keeps a mismatch from printing up to 65537 bytes twice.
    EXPECT_TRUE(ReadFile(PathOf("target")) == bytes);
  }
}

TEST_F(CopyFileToTest, ShortensALongerTarget) {
  WriteFile(PathOf("source"), "new");
  WriteFile(PathOf("target"), Pattern(1000));
  ASSERT_TRUE(CopyFileTo(PathOf("source"), PathOf("target")));
  EXPECT_EQ(ReadFile(PathOf("target")), "new");
}

TEST_F(CopyFileToTest, SamePathTextIsLeftAlone) {
  // Opening the target for writing first would empty the source.
  WriteFile(PathOf("same"), "keep me");
  EXPECT_TRUE(CopyFileTo(PathOf("same"), PathOf("same")));
  EXPECT_EQ(ReadFile(PathOf("same")), "keep me");
}

TEST_F(CopyFileToTest, Failures) {
  WriteFile(PathOf("source"), "x");
  fs::create_directory(PathOf("a folder"));
  // /dev/full accepts the open but rejects every write, so the last case fails at the write step.
  const struct {
    const char* why;
    std::string source, target;
  } kCases[] = {
      {"missing source", PathOf("missing"), PathOf("target")},
      {"target in a missing folder", PathOf("source"), PathOf("none/target")},
      {"target is a folder", PathOf("source"), PathOf("a folder")},
      {"source is a folder", PathOf("a folder"), PathOf("target")},
      {"the device is full: the write fails", PathOf("source"), "/dev/full"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(CopyFileTo(c.source, c.target));
  }
  // The failed copy into none/target must not have created the missing folder.
  EXPECT_FALSE(fs::exists(PathOf("none")));
}

}  // namespace
}  // namespace kest
