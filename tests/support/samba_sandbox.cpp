/*
 * Runs a Samba server inside the second namespace of a NetworkSandbox, with every directory,
 * configuration and log under one scratch folder. Start first opens the folder's permissions, then
 * creates the directories, writes both smb.conf files, builds the network and spawns smbd and
 * nmbd, stopping at the first failure. Spawn records each pid in servers_. The destructor
 * terminates those processes, then kills any process whose command line still contains the server
 * configuration's path. network_ is destroyed after the destructor body has run, so the namespaces
 * are deleted only once these processes are gone.
 */
#include "tests/support/samba_sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

extern char** environ;

namespace pylo::testing {
namespace {

// Returns true when the stream opened and took the text without error.
bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  return static_cast<bool>(file);
}

// Keeps every file a Samba program writes inside `folder`.
std::string OwnFolders(const std::string& folder) {
  // Start creates each of these directories for both the server and the client.
  return "  lock directory = " + folder + "/lock\n" + "  state directory = " + folder + "/state\n" +
         "  cache directory = " + folder + "/cache\n" + "  private dir = " + folder + "/private\n" +
         "  pid directory = " + folder + "/pid\n" + "  ncalrpc dir = " + folder + "/ncalrpc\n";
}

// smbd starts the RPC helpers (samba-dcerpcd, rpcd_*) on demand, in sessions of their own, and
// they outlive it: every process still naming this sandbox's configuration goes too.
void KillProcessesNaming(const std::string& config) {
  // With the error_code overload, an unreadable /proc yields an empty loop instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only entries whose names are all digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The arguments in cmdline are separated by NUL bytes. A path holds no NUL, so a match lies
    // inside one argument.
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    const std::string commandLine((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    // std::stoi cannot fail here because the name is all digits. The ip netns exec wrappers name
    // the configuration too, so they are killed as well.
    if (commandLine.find(config) != std::string::npos) ::kill(std::stoi(name), SIGKILL);
  }
}

}  // namespace

// The namespaces are named ksmb-a-<suffix> and ksmb-b-<suffix>. folder_ is declared first, so it
// is already set when both configuration paths are built from it.
SambaSandbox::SambaSandbox(std::string folder)
    : folder_(std::move(folder)),
      clientConfig_(folder_ + "/client/smb.conf"),
      serverConfig_(folder_ + "/server/smb.conf"),
      network_("ksmb") {}

SambaSandbox::~SambaSandbox() {
  // SIGTERM goes to every server first so they shut down together; each one then gets up to 50
  // polls of 100 ms, about 5 s, before SIGKILL.
  for (const pid_t pid : servers_) ::kill(pid, SIGTERM);
  for (const pid_t pid : servers_) {
    int status = 0;
    for (int i = 0; i < 50 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  // This runs only after the tracked servers have been reaped.
  KillProcessesNaming(serverConfig_);
}

// All three standard streams are sent to /dev/null. The pid is recorded before returning, so the
// destructor stops the process even if a later step of Start fails.
pid_t SambaSandbox::Spawn(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // A session of their own: smbd and nmbd signal their whole process group when they end,
  // which must not be the test's.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // The child gets this process's environment unchanged.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  servers_.push_back(pid);
  return pid;
}

bool SambaSandbox::Start() {
  namespace fs = std::filesystem;
  const std::string server = folder_ + "/server", client = folder_ + "/client";
  // smbd answers guests as "nobody", who must reach the browse list it keeps in there.
  std::error_code opened;
  // Sets mode 0755, so others can read and traverse the folder.
  fs::permissions(folder_,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  opened);
  // A failure here stops before anything is created or written.
  if (opened) return false;
  // These are the OwnFolders directories, plus the server's log directory and the three share
  // paths.
  for (const std::string& dir :
       {server + "/lock", server + "/state", server + "/cache", server + "/private",
        server + "/pid", server + "/ncalrpc", server + "/logs", server + "/docs", server + "/music",
        server + "/admin", client + "/lock", client + "/state", client + "/cache",
        client + "/private", client + "/pid", client + "/ncalrpc"}) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return false;
  }
  // With bind interfaces only, the server listens only on kServerAddress on the veth network.
  const std::string serverText =
      std::string("[global]\n") + "  workgroup = " + kWorkgroup + "\n" +
      "  netbios name = " + kServer + "\n" + "  server string = kest test server\n" +
      "  interfaces = " + kServerAddress + "/24\n" + "  bind interfaces only = yes\n" +
      OwnFolders(server) + "  log file = " + server + "/logs/%m.log\n" +
      "  map to guest = bad user\n" + "  guest account = nobody\n" +
      // The browse lists travel over SMB1 only; nmbd becomes the workgroup's master browser.
      "  server min protocol = NT1\n" + "  local master = yes\n" + "  preferred master = yes\n" +
      "  domain master = yes\n" + "  os level = 65\n" + "  load printers = no\n" +
      "  disable spoolss = yes\n" + "  printcap name = /dev/null\n" + "[docs]\n  path = " + server +
      "/docs\n  guest ok = yes\n  comment = Documents\n" + "[music]\n  path = " + server +
      "/music\n  guest ok = yes\n" + "[admin$]\n  path = " + server + "/admin\n  guest ok = yes\n";
  // The client resolves names by broadcast first, on the veth network that its interfaces line
  // names.
  const std::string clientText = std::string("[global]\n") + "  workgroup = " + kWorkgroup + "\n" +
                                 "  netbios name = KESTCLI\n" + "  interfaces = " + kClientAddress +
                                 "/24\n" + "  bind interfaces only = yes\n" + OwnFolders(client) +
                                 "  name resolve order = bcast host\n";
  if (!WriteFile(serverConfig_, serverText) || !WriteFile(clientConfig_, clientText)) {
    return false;
  }
  // The client address goes in namespace A and the server address in namespace B.
  if (!network_.Make(kClientAddress, kServerAddress)) return false;
  const std::string& ns = network_.B();
  // Returns true once both processes are spawned, not once they are listening. nmbd is not started
  // if the spawn of smbd fails.
  return Spawn({"ip", "netns", "exec", ns, "smbd", "--foreground", "--no-process-group", "-s",
                serverConfig_}) > 0 &&
         Spawn({"ip", "netns", "exec", ns, "nmbd", "--foreground", "--no-process-group", "-s",
                serverConfig_}) > 0;
}

}  // namespace pylo::testing
