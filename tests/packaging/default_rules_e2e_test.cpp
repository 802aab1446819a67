// The first run as a new user meets it: the program installed under a scratch prefix, its
// launcher making a fresh user folder with the shipped rule files (never over a user's own),
// and those files, loaded and uploaded to the real daemon in a network namespace, making it
// ask about a program's first connect to another machine but not about one on loopback.
// Installing needs nothing special; the namespaces need root (that part skips without).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/link/driver_link.h"
#include "app/link/rule_files.h"
#include "app/link/rule_upload.h"
#include "driver/logic/filter_event.h"
#include "driver/logic/request_judge.h"
#include "tests/support/network_sandbox.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace kest::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kListenPort = 7272;
// Addresses of no private range, as the machine would meet out there; only the two
// namespaces ever see them.
constexpr char kAddressA[] = "203.0.113.1", kAddressB[] = "203.0.113.2";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

using pylo::testing::RunProgram;

// A program's output, read to its end.
std::string Output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "not started";
  std::string out;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The program installed once under a scratch prefix, as `cmake --install --prefix` puts it.
class InstalledProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempFolder;
    installed_ = RunProgram({KEST_CMAKE, "--install", KEST_BUILD_FOLDER, "--prefix",
                             prefix_->Path().string()}) == 0;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed"; }

  static fs::path Prefix() { return prefix_->Path(); }
  static fs::path Defaults() { return Prefix() / "lib/kest/defaults"; }

  // The launcher with KEST_HOME set to `home` and a command that ends the program at once; the
  // command socket is looked for in a folder of this test's own, where nothing listens.
  static int Launch(const fs::path& home) {
    const fs::path runtime = prefix_->Path() / "runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    return RunProgram({(Prefix() / "bin/kest").string(), "--command", "quit"},
                      {"KEST_HOME=" + home.string() + "/", "XDG_RUNTIME_DIR=" + runtime.string(),
                       "QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0"});
  }

  static TempFolder* prefix_;
  static bool installed_;
};

TempFolder* InstalledProgram::prefix_ = nullptr;
bool InstalledProgram::installed_ = false;

TEST_F(InstalledProgram, TheLauncherPutsTheRuleFilesIntoANewFolderOnly) {
  ASSERT_TRUE(fs::exists(Defaults() / "rulea.dat"));
  ASSERT_TRUE(fs::exists(Defaults() / "rulep.dat"));
  const std::string shippedApps = ReadAll(Defaults() / "rulea.dat");
  const std::string shippedPackets = ReadAll(Defaults() / "rulep.dat");

  // A new user: the folder is made and given both files. "--command quit" reaches the
  // program, which finds no instance to tell and ends with 1 without touching the folder,
  // so the files were there before it started.
  const fs::path home = Prefix() / "home-new";
  EXPECT_EQ(Launch(home), 1);
  EXPECT_EQ(ReadAll(home / "rulea.dat"), shippedApps);
  EXPECT_EQ(ReadAll(home / "rulep.dat"), shippedPackets);

  // A user's own files stay byte for byte, also when only one of them is there.
  const std::string own = "the user's own rules \x01\xff";
  const struct {
    const char* why;
    std::vector<const char*> present;
  } kCases[] = {
      {"both files", {"rulea.dat", "rulep.dat"}},
      {"only the packet rules", {"rulep.dat"}},
      {"only the application rules", {"rulea.dat"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const fs::path folder =
        Prefix() / ("home-" + std::string(c.present.front()) + std::to_string(c.present.size()));
    fs::create_directories(folder);
    for (const char* name : c.present) WriteAll(folder / name, own);
    EXPECT_EQ(Launch(folder), 1);
    for (const char* name : {"rulea.dat", "rulep.dat"}) {
      const bool present =
          std::find(c.present.begin(), c.present.end(), std::string(name)) != c.present.end();
      if (present) {
        EXPECT_EQ(ReadAll(folder / name), own) << name;
      } else {
        EXPECT_FALSE(fs::exists(folder / name)) << name;  // not mixed with the user's rules
      }
    }
  }
}

// ---- The daemon, on real traffic -----------------------------------------------------------

// The questions among the records the daemon hands out now.
std::vector<pylo::FilterEvent> FetchQuestions(DriverLink& link) {
  std::vector<std::byte> buffer(DriverLink::kEventBufferSize);
  std::vector<pylo::FilterEvent> questions;
  const auto count = link.FetchEvents(buffer);
  for (std::size_t i = 0; count && i < *count; ++i) {
    const auto record = pylo::DecodeFilterEvent(std::span<const std::byte>(buffer).subspan(
        i * pylo::kFilterEventSize, pylo::kFilterEventSize));
    if (record && record->kind == pylo::kEventQuestion) questions.push_back(*record);
  }
  return questions;
}

// Runs the probe's connect in the first namespace; meanwhile answers (allow once) and keeps
// every question that comes. The probe's output, or "still waiting" after ten seconds.
std::string ConnectAnswering(DriverLink& link, const std::string& ns, const std::string& probe,
                             const char* address, std::vector<pylo::FilterEvent>& asked) {
  auto connect = std::async(std::launch::async, [&] {
    return Output("ip netns exec " + ns + " " + probe + " tcp " + address + " " +
                  std::to_string(kListenPort));
  });
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (connect.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (pylo::FilterEvent question : FetchQuestions(link)) {
      asked.push_back(question);
      question.answer = pylo::kAnswerAllowOnce;
      link.AnswerQuery(question);
    }
    if (Clock::now() > deadline) {
      link.AnswerAllQueries();
      connect.wait();
      return "still waiting";
    }
  }
  // Three more polls' time: a question would have come by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  for (const pylo::FilterEvent& question : FetchQuestions(link)) asked.push_back(question);
  return connect.get();
}

TEST_F(InstalledProgram, AFreshFolderAsksAboutAProgramsFirstConnect) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
  const char* daemonPath = std::getenv("PYLO_DAEMON");
  const char* probePath = std::getenv("PYLO_CONNECT_PROBE");
  if (daemonPath == nullptr || probePath == nullptr)
    GTEST_SKIP() << "PYLO_DAEMON and PYLO_CONNECT_PROBE unset";

  const fs::path home = Prefix() / "home-first-run";
  ASSERT_EQ(Launch(home), 1);
  AppRuleList apps;
  PacketRuleList packets;
  ASSERT_TRUE(LoadAppRuleFile(AppRuleFilePath(home.string()), apps));
  ASSERT_TRUE(LoadPacketRuleFile(PacketRuleFilePath(home.string()), packets));

  pylo::testing::NetworkSandbox sandbox("kest-first");
  ASSERT_TRUE(sandbox.Make(kAddressA, kAddressB));
  ASSERT_TRUE(sandbox.Listen(sandbox.B(), kAddressB, kListenPort));
  ASSERT_TRUE(sandbox.Listen(sandbox.A(), "127.0.0.1", kListenPort));
  const std::string socketPath = (Prefix() / "control").string();
  ASSERT_TRUE(sandbox.StartDaemon(daemonPath, socketPath));
  DriverLink link;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!link.Connect(socketPath) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(link.IsOpen());
  // As the main window does at the default level: both lists, then filter mode 1.
  ASSERT_TRUE(UploadAppRules(apps, [&](pylo::ByteSpan b) { return link.UploadAppRules(b); }));
  ASSERT_TRUE(
      UploadPacketRules(packets, [&](pylo::ByteSpan b) { return link.UploadPacketRules(b); }));
  ASSERT_TRUE(link.SetFilterMode(1));

  const std::string probeName = fs::path(probePath).filename().string();
  std::vector<pylo::FilterEvent> asked;
  EXPECT_EQ(ConnectAnswering(link, sandbox.A(), probePath, kAddressB, asked), "connected");
  ASSERT_EQ(asked.size(), 1u) << "one question for the first connect to another machine";
  EXPECT_EQ(asked[0].actionOrRequestKind, pylo::kRequestConnect);
  EXPECT_EQ(asked[0].ruleProtocolOrId, 7u);  // the TCP question rule
  const auto entry = pylo::DecodeConnectionEntry(std::span<const std::byte>(
      reinterpret_cast<const std::byte*>(asked[0].details), sizeof asked[0].details));
  ASSERT_TRUE(entry);
  EXPECT_EQ(std::string(pylo::ProcessNameOf(*entry)), probeName);

  asked.clear();
  EXPECT_EQ(ConnectAnswering(link, sandbox.A(), probePath, "127.0.0.1", asked), "connected");
  EXPECT_TRUE(asked.empty()) << "a connect on loopback is not asked about";
  link.SetFilterMode(0);
}

}  // namespace
}  // namespace kest::testing
