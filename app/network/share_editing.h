// Sharing a folder of this machine as a Samba usershare: what the sharing dialog asks for,
// what "net usershare" is given, and what a change does to the shares there are.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/network/share_list.h"

namespace kest {

struct UsershareRequest {
  std::string name;
  std::string path;
  std::string comment;
  bool writable = false;       // everyone may change the files; else read only
  bool guestsAllowed = false;  // users without an account may connect
};

// What a tool run came to; `message` is the tool's own words when it failed.
struct ToolResult {
  bool ok = false;
  std::string message;
};

// Whether this machine lets its users share folders, and if not, why.
enum class UsershareState {
  kReady,
  kNoSamba,     // Samba's tools are not installed
  kNoFolder,    // no usershare folder
  kNotAllowed,  // the folder is there, but this user may not write to it
  kNoShares,    // "usershare max shares" is 0
};
struct UsershareSupport {
  UsershareState state = UsershareState::kNoSamba;
  std::string folder;  // the usershare folder, when known
};
// The dialog's text for a state other than kReady: what is missing and what to do.
std::string UsershareProblemText(const UsershareSupport& support);

class UsershareCommands {
 public:
  virtual ~UsershareCommands() = default;
  virtual UsershareSupport Support() = 0;
  virtual ToolResult Add(const UsershareRequest& request) = 0;
  virtual ToolResult Remove(const std::string& name) = 0;
};

// Everyone's SID with read or full access: usershares know no other permissions.
inline constexpr char kReadOnlyAcl[] = "S-1-1-0:R";
inline constexpr char kFullAccessAcl[] = "S-1-1-0:F";

// The arguments of "net": every name, path and comment one argument of its own, after "--"
// so that none is read as an option. `config` empty: Samba's own configuration.
std::vector<std::string> UsershareAddArguments(const std::string& config,
                                               const UsershareRequest& request);
std::vector<std::string> UsershareRemoveArguments(const std::string& config,
                                                  const std::string& name);

// The dialog's answer for the folder of `current` (its usershare, if it has one): `wanted`
// shares it (anew, or changed, or under a new name), none stops sharing it. A new name is
// added before the old one goes, so a refused name loses nothing.
ToolResult ApplySharing(UsershareCommands& commands, const std::optional<LocalShare>& current,
                        const std::optional<UsershareRequest>& wanted);

// The share of `shares` that the dialog for `path` edits: its usershare, else a share of the
// configuration, else none.
std::optional<LocalShare> ShareOfFolder(const std::vector<LocalShare>& shares,
                                        const std::string& path);

}  // namespace kest
