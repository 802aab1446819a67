/*
 * Tests CallSetWMIFWFrom and CallSetWMIFW, which load dorv.so from a folder and call its SetWMIFW,
 * using a fixture whose result encodes the arguments it received. CallSetWMIFW takes the folder
 * from KEST_HOME. A missing folder, library or symbol makes the call return 0.
 */
#include "app/link/dorv_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

// The fixture's SetWMIFW answers length(text) * 100 + a * 10 + b.
constexpr char kFixtureFolder[] = KEST_DORV_FIXTURE_FOLDER;

TEST(CallSetWMIFW, CallsTheLibraryInTheFolder) {
  EXPECT_EQ(CallSetWMIFWFrom(kFixtureFolder, "0.1.0.0", 0, 1), 701);
  EXPECT_EQ(CallSetWMIFWFrom(kFixtureFolder, "", 3, 4), 34);
}

TEST(CallSetWMIFW, TakesTheProgramFolder) {
  const char* before = std::getenv("KEST_HOME");
  const std::string saved = before ? before : "";
  ::setenv("KEST_HOME", kFixtureFolder, 1);
  // "1.2" has 3 characters and both integers are 0, giving 300.
  EXPECT_EQ(CallSetWMIFW("1.2", 0, 0), 300);
  if (before)
    ::setenv("KEST_HOME", saved.c_str(), 1);
  else
    ::unsetenv("KEST_HOME");
}

TEST(CallSetWMIFW, ARelativeFolderIsStillAPathNotASearch) {
  const fs::path before = fs::current_path();
  fs::current_path(fs::path(kFixtureFolder).parent_path().parent_path());
  // "ab" gives 2·100 + 1·10 + 1 = 211. The relative folder is taken from the working directory set
  // just above.
  EXPECT_EQ(CallSetWMIFWFrom("dorv_fixture", "ab", 1, 1), 211);
  fs::current_path(before);
}

TEST(CallSetWMIFW, ZeroWithoutAUsableLibrary) {
  const testing::TempFolder scratch;
  const fs::path notALibrary = scratch / "text";
  const fs::path noEntry = scratch / "no_entry";
  fs::create_directories(notALibrary);
  fs::create_directories(noEntry);
  fs::create_directories(scratch / "empty");
  std::ofstream(notALibrary / "dorv.so") << "not a shared object";
  // A real library that has no SetWMIFW: zlib, which this program has loaded anyway.
  Dl_info info{};
  // dladdr finds the file of the zlib already loaded; canonical follows links so that the real
  // library is copied.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
  fs::copy_file(fs::canonical(info.dli_fname), noEntry / "dorv.so");
  const struct {
    const char* why;
    std::string folder;
  } kCases[] = {
      {"no such folder", (scratch / "missing").string()},
      {"no library in the folder", (scratch / "empty").string()},
      {"the file is no library", notALibrary.string()},
      {"the library has no SetWMIFW", noEntry.string()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CallSetWMIFWFrom(c.folder, "0.1.0.0", 0, 1), 0);
  }
}

}  // namespace
}  // namespace kest
