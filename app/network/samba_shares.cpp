/*
 * Runs Samba's command-line tools as child processes and turns their output into the share list
 * and into usershare changes. Enumerate first collects or starts a background smbstatus run. It
 * then compares stat stamps of the configuration file and the usershare folder with those of the
 * last reading. It rereads through testparm and the folder's files only on a change or after
 * thirty seconds, and merges the configured shares, the usershares and the last connection counts.
 * SambaUsershares asks testparm for the usershare parameters, checks the folder with stat and
 * access, and hands adding and removing to net with the argument lists share_editing builds.
 */
#include "app/network/samba_shares.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kest {
namespace {

using Clock = std::chrono::steady_clock;
// Bounds a reading's age even when neither stamp changed, since files the configuration includes
// are never stamped.
constexpr auto kRereadEvery = std::chrono::seconds(30);
// How long one smbstatus run may go on before PollConnections kills it; it is checked only when
// Enumerate polls, so a run can outlast this by up to one call's interval.
constexpr auto kStatusAllowed = std::chrono::seconds(10);

// Each argument stays one QProcess argument, so a name holding spaces or quotes is never split or
// reinterpreted.
QStringList ToArguments(const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  return list;
}

// Samba's tools speak English to us, whatever the user's language.
void PrepareProcess(QProcess& process) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  process.setProcessEnvironment(environment);
  // Standard input is the null device, so a tool that would prompt reads end of file instead of
  // waiting until the timeout.
  process.setStandardInputFile(QProcess::nullDevice());
}

// Strips only trailing newlines, carriage returns and spaces; leading blanks stay.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// A run that did not start, timed out or crashed gets the fixed text. Otherwise the message is the
// tool's stderr, else its stdout, else the exit code: net exiting 255 with no output gives "net:
// exit code 255".
ToolResult ResultOf(const ToolOutput& output, const std::string& program) {
  if (output.finished && output.exitCode == 0) return {true, {}};
  if (!output.finished) return {false, program + ": did not run to its end"};
  std::string message = Trimmed(output.err);
  if (message.empty()) message = Trimmed(output.out);
  if (message.empty()) message = program + ": exit code " + std::to_string(output.exitCode);
  return {false, message};
}

// A file's identity as stat sees it; a missing file, a failed stat and an empty path all give the
// default stamp, so they compare equal to each other.
struct FileStamp {
  bool exists = false;
  long long modified = 0, size = 0, inode = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
  // Modification time in nanoseconds (seconds times 1000000000 plus the nanosecond part), so two
  // writes within one second still differ where the file system keeps nanoseconds; the inode
  // catches a file replaced by another of equal size and time.
  return {true, static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
          static_cast<long long>(info.st_size), static_cast<long long>(info.st_ino)};
}

}  // namespace

std::vector<LocalShare> ReadUsershareFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<LocalShare> shares;
  std::error_code error;
  // An empty folder, as when testparm gave no usershare path, lists no usershares.
  if (folder.empty()) return shares;
  fs::directory_iterator entries(folder, error);
  // An error opening or stepping the directory ends the walk with the shares read so far;
  // increment clears the error on success, so an error on one entry skips only that entry.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    // Samba itself takes only plain files of a few kilobytes here.
    const fs::file_status status = entries->symlink_status(error);
    // symlink_status does not follow links, so a link, even to a plain file, is skipped.
    if (error || !fs::is_regular_file(status)) continue;
    const std::uintmax_t size = entries->file_size(error);
    if (error || size > kUsershareFileLimit) continue;
    // A file that cannot be opened reads as empty content, which has no path and so yields no
    // share.
    std::ifstream file(entries->path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    if (auto share = UsershareFromFile(entries->path().filename().string(), content)) {
      shares.push_back(std::move(*share));
    }
  }
  return shares;
}

// The timeout applies once to starting and once to finishing, so a run may take up to twice it. A
// program that never starts returns finished false and exit code -1.
ToolOutput RunTool(const std::string& program, const std::vector<std::string>& arguments,
                   int timeoutMilliseconds) {
  QProcess process;
  PrepareProcess(process);
  process.start(QString::fromStdString(program), ToArguments(arguments));
  ToolOutput output;
  if (!process.waitForStarted(timeoutMilliseconds)) return output;
  if (!process.waitForFinished(timeoutMilliseconds)) {
    process.kill();
    // Gives the killed process a second to end before the QProcess goes out of scope.
    process.waitForFinished(1000);
    return output;
  }
  // A crash counts as not finished, so callers treat it like a timeout.
  output.finished = process.exitStatus() == QProcess::NormalExit;
  output.exitCode = process.exitCode();
  output.out = process.readAllStandardOutput().toStdString();
  output.err = process.readAllStandardError().toStdString();
  return output;
}

// None when testparm does not run, times out or exits nonzero; empty output gives an empty string,
// not none, which Support reads as no folder.
std::optional<std::string> SambaParameter(const SambaSetup& setup, const std::string& name) {
  std::vector<std::string> arguments = {"-s", "--suppress-prompt", "--parameter-name=" + name};
  // The configuration path goes last, after the options.
  if (!setup.config.empty()) arguments.push_back(setup.config);
  const ToolOutput output = RunTool(setup.testparm, arguments, setup.timeoutMilliseconds);
  if (!output.finished || output.exitCode != 0) return std::nullopt;
  std::string value = Trimmed(output.out);
  // One line: the value; anything after a newline is not ours.
  const std::size_t newline = value.find('\n');
  if (newline != std::string::npos) value.resize(newline);
  return value;
}

struct SambaShares::Stamp {
  FileStamp config, folder;
  bool operator==(const Stamp&) const = default;
};

// Nothing runs until the first Enumerate.
SambaShares::SambaShares(SambaSetup setup) : setup_(std::move(setup)) {}

// A smbstatus run still going is killed and given a second to end, so it does not go on after this
// object.
SambaShares::~SambaShares() {
  if (status_) {
    status_->kill();
    status_->waitForFinished(1000);
  }
}

std::optional<std::vector<LocalShare>> SambaShares::Enumerate() {
  // Polling comes first on every call, so the counts used below are those of a run started at an
  // earlier call.
  PollConnections();
  // An empty setup config means the system file, so that is the file stamped.
  const std::string config = setup_.config.empty() ? kSystemSambaConfig : setup_.config;
  const Stamp now{StampOf(config), StampOf(usershareFolder_)};
  // Stale on the first call (no stamp yet), when either stamp differs, or when the last reading is
  // over thirty seconds old. With unchanged files, readings at 0 s and 31 s mean the second call
  // rereads.
  const bool stale = !stamp_ || !(*stamp_ == now) || Clock::now() - readAt_ > kRereadEvery;
  if (stale) {
    ReadShares();
    readAt_ = Clock::now();
    // The folder is known only now: its stamp is taken after the reading.
    stamp_ = std::make_unique<Stamp>(Stamp{StampOf(config), StampOf(usershareFolder_)});
  }
  // A failed testparm run is stamped too, so it is retried only on a file change or after thirty
  // seconds, and until then every call returns none; usershares are never shown on their own.
  if (!configured_) return std::nullopt;
  return MergeShares(*configured_, usershares_, counts_);
}

// Clears the last result first, so a failed run leaves no old shares behind. It takes two testparm
// runs per reading, one for the sections and one for the usershare path. If the second fails, the
// folder becomes empty and no usershares are read.
void SambaShares::ReadShares() {
  configured_.reset();
  usershares_.clear();
  std::vector<std::string> arguments = {"-s", "--suppress-prompt"};
  if (!setup_.config.empty()) arguments.push_back(setup_.config);
  const ToolOutput configured = RunTool(setup_.testparm, arguments, setup_.timeoutMilliseconds);
  if (!configured.finished || configured.exitCode != 0) return;
  configured_ = SharesFromConfiguration(ParseShareSections(configured.out));
  usershareFolder_ = UsershareFolder();
  // Read from their files, not through "net usershare info": net turns the SIDs into names by
  // asking the local smbd over TCP, a connection this firewall may hold for a question that
  // this very thread would have to show. Without usershares the configuration's still show.
  usershares_ = ReadUsershareFolder(usershareFolder_);
}

std::string SambaShares::UsershareFolder() {
  return SambaParameter(setup_, "usershare path").value_or(std::string());
}

// Alternates between two steps: with no run it starts one and returns, and with a run it collects
// it once ended. With a rebuild every second, counts are refreshed at most every other call.
void SambaShares::PollConnections() {
  if (status_) {
    // Asked without waiting: the answer is taken whether or not an event loop runs.
    if (status_->state() != QProcess::NotRunning && !status_->waitForFinished(0)) {
      // A killed run leaves the old counts in place; only a run that ended replaces them.
      if (Clock::now() - statusStarted_ < kStatusAllowed) return;
      status_->kill();
      status_->waitForFinished(1000);
      status_.reset();
      return;
    }
    const bool answered = status_->exitStatus() == QProcess::NormalExit && status_->exitCode() == 0;
    // A run that ended without success, for example for lack of permission, empties the counts, so
    // MergeShares shows 0 for every share.
    counts_ = answered ? ParseConnectionCounts(status_->readAllStandardOutput().toStdString())
                       : std::map<std::string, std::uint32_t>{};
    status_.reset();
    return;
  }
  status_ = std::make_unique<QProcess>();
  PrepareProcess(*status_);
  // Stderr is discarded; stdout is read only after the run has ended.
  status_->setStandardErrorFile(QProcess::nullDevice());
  QStringList arguments = {QStringLiteral("--json"), QStringLiteral("-S")};
  if (!setup_.config.empty())
    arguments << QStringLiteral("-s") << QString::fromStdString(setup_.config);
  // Started without waiting; the next call collects its answer.
  status_->start(QString::fromStdString(setup_.smbstatus), arguments);
  statusStarted_ = Clock::now();
}

// The checks run in order and stop at the first that fails, so the state names the first thing
// missing: no testparm run leaves kNoSamba, then no folder, then no write and search access for
// this user, then a max shares value that is absent, empty or "0".
UsershareSupport SambaUsershares::Support() {
  UsershareSupport support;
  const std::optional<std::string> folder = SambaParameter(setup_, "usershare path");
  if (!folder) return support;  // no testparm: no Samba
  support.folder = *folder;
  struct stat info {};
  if (folder->empty() || ::stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    support.state = UsershareState::kNoFolder;
    return support;
  }
  if (::access(folder->c_str(), W_OK | X_OK) != 0) {
    support.state = UsershareState::kNotAllowed;
    return support;
  }
  const std::optional<std::string> most = SambaParameter(setup_, "usershare max shares");
  if (!most || most->empty() || *most == "0") {
    support.state = UsershareState::kNoShares;
    return support;
  }
  support.state = UsershareState::kReady;
  return support;
}

// Failures carry ResultOf's message, so the dialog shows net's own words.
ToolResult SambaUsershares::Add(const UsershareRequest& request) {
  return ResultOf(RunTool(setup_.net, UsershareAddArguments(setup_.config, request),
                          setup_.timeoutMilliseconds),
                  setup_.net);
}

ToolResult SambaUsershares::Remove(const std::string& name) {
  return ResultOf(RunTool(setup_.net, UsershareRemoveArguments(setup_.config, name),
                          setup_.timeoutMilliseconds),
                  setup_.net);
}

}  // namespace kest
