// This machine's Samba shares through Samba's own tools: testparm for the shares of the
// configuration, the usershare folder's files for the users' own ("net usershare" to change
// them), smbstatus for who is connected. Every tool is run from an argument list, never
// through a shell, and waited for at most a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/network/share_editing.h"
#include "app/network/share_list.h"

class QProcess;

namespace kest {

struct SambaSetup {
  // The Samba configuration; empty: the system's (/etc/samba/smb.conf).
  std::string config;
  std::string testparm = "testparm";
  std::string net = "net";
  std::string smbstatus = "smbstatus";
  int timeoutMilliseconds = 10000;
};

inline constexpr char kSystemSambaConfig[] = "/etc/samba/smb.conf";

struct ToolOutput {
  bool finished = false;  // it ran and ended within the time allowed
  int exitCode = -1;
  std::string out, err;
};
// Runs `program` with `arguments`; one that does not end in time is killed.
ToolOutput RunTool(const std::string& program, const std::vector<std::string>& arguments,
                   int timeoutMilliseconds);

// The list of page 11, read as the share list rebuild asks for it.
class LocalShareSource {
 public:
  virtual ~LocalShareSource() = default;
  // None when the shares could not be read.
  virtual std::optional<std::vector<LocalShare>> Enumerate() = 0;
};

// Reads the configuration and the usershares again only when their files changed (or half a
// minute went by, for files the configuration includes): the list is rebuilt every second.
// The connection counts come from a smbstatus run in the background; a run's answer shows on
// the next rebuild, and where the user may not read the server's state they stay 0.
class SambaShares : public LocalShareSource {
 public:
  explicit SambaShares(SambaSetup setup);
  ~SambaShares() override;

  std::optional<std::vector<LocalShare>> Enumerate() override;

 private:
  struct Stamp;
  // Leaves `configured_` empty when testparm could not read the configuration.
  void ReadShares();
  std::string UsershareFolder();
  void PollConnections();

  SambaSetup setup_;
  std::unique_ptr<Stamp> stamp_;
  std::optional<std::vector<LocalShare>> configured_;
  std::vector<LocalShare> usershares_;
  std::chrono::steady_clock::time_point readAt_;
  std::string usershareFolder_;
  std::unique_ptr<QProcess> status_;
  std::chrono::steady_clock::time_point statusStarted_;
  std::map<std::string, std::uint32_t> counts_;
};

class SambaUsershares : public UsershareCommands {
 public:
  explicit SambaUsershares(SambaSetup setup) : setup_(std::move(setup)) {}

  UsershareSupport Support() override;
  ToolResult Add(const UsershareRequest& request) override;
  ToolResult Remove(const std::string& name) override;

 private:
  SambaSetup setup_;
};

// The usershares whose files lie in `folder`, in the folder's order; files that are no plain
// files or larger than kUsershareFileLimit are left out.
inline constexpr std::uintmax_t kUsershareFileLimit = 64 * 1024;
std::vector<LocalShare> ReadUsershareFolder(const std::string& folder);

// The value of one parameter of the configuration, as testparm reads it.
std::optional<std::string> SambaParameter(const SambaSetup& setup, const std::string& name);

}  // namespace kest
