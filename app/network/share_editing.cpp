/*
 * Builds the sharing dialog's texts and net's argument lists, and applies the dialog's answer
 * through a UsershareCommands. ApplySharing turns the current share and the wanted request into at
 * most one add and one remove, the add first. ShareOfFolder picks which listed share the dialog
 * starts from. Running the commands is left to the UsershareCommands implementation.
 */
#include "app/network/share_editing.h"

namespace kest {
namespace {

// The configuration option comes before "--", so net still reads it as an option.
std::vector<std::string> WithConfig(const std::string& config) {
  if (config.empty()) return {};
  return {"-s", config};
}

// "/a/b/" and "/a/b" are one folder.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string UsershareProblemText(const UsershareSupport& support) {
  switch (support.state) {
    case UsershareState::kReady:
      return {};
    case UsershareState::kNoSamba:
      return "本机没有安装 Samba，不能共享文件夹。请安装 samba 软件包后再试。";
    case UsershareState::kNoFolder:
      return "本机的 Samba 没有启用用户共享（没有用户共享文件夹 " + support.folder +
             "）。请在 smb.conf 中设置 usershare path，并建立该文件夹。";
    case UsershareState::kNotAllowed:
      return "当前用户不能在用户共享文件夹 " + support.folder +
             " 中建立共享。请把当前用户加入该文件夹的组（通常是 sambashare），重新登录后再试。";
    case UsershareState::kNoShares:
      return "本机的 Samba 不允许用户共享（usershare max shares 为 0）。请在 smb.conf 中设置 "
             "usershare max shares = 100。";
  }
  return {};
}

std::vector<std::string> UsershareAddArguments(const std::string& config,
                                               const UsershareRequest& request) {
  std::vector<std::string> arguments = WithConfig(config);
  arguments.insert(arguments.end(),
                   {"--", "usershare", "add", request.name, request.path, request.comment,
                    request.writable ? kFullAccessAcl : kReadOnlyAcl,
                    request.guestsAllowed ? "guest_ok=y" : "guest_ok=n"});
  return arguments;
}

std::vector<std::string> UsershareRemoveArguments(const std::string& config,
                                                  const std::string& name) {
  std::vector<std::string> arguments = WithConfig(config);
  arguments.insert(arguments.end(), {"--", "usershare", "delete", name});
  return arguments;
}

ToolResult ApplySharing(UsershareCommands& commands, const std::optional<LocalShare>& current,
                        const std::optional<UsershareRequest>& wanted) {
  // A share of the configuration has no usershare flag, so it is never removed here.
  const bool hasUsershare = current && current->usershare;
  if (!wanted) {
    // Nothing wanted and no usershare to remove counts as success with no command run.
    if (!hasUsershare) return {true, {}};
    return commands.Remove(current->name);
  }
  // Refused before any command runs.
  if (wanted->name.empty()) return {false, "请输入共享名。"};
  const ToolResult added = commands.Add(*wanted);
  if (!added.ok) return added;
  // Names compare ignoring ASCII case, so renaming docs to Docs is one add and no remove; a remove
  // would name the share just added.
  if (hasUsershare && LowerAscii(current->name) != LowerAscii(wanted->name)) {
    return commands.Remove(current->name);
  }
  return added;
}

// Paths compare without trailing slashes, so "/srv/a/" matches "/srv/a", while "/" keeps its
// slash. The first usershare on the folder wins at once; otherwise the first configured share on
// it is returned.
std::optional<LocalShare> ShareOfFolder(const std::vector<LocalShare>& shares,
                                        const std::string& path) {
  const std::string folder = WithoutTrailingSlash(path);
  std::optional<LocalShare> configured;
  for (const LocalShare& share : shares) {
    if (WithoutTrailingSlash(share.path) != folder) continue;
    if (share.usershare) return share;
    if (!configured) configured = share;
  }
  return configured;
}

}  // namespace kest
