// One online update run: the description from the update server, the comparison with the
// installed files, the downloads with their digests, and the replacements with backups.
// Plain logic over the program folder; where the bytes come from is the caller's.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>

namespace kest {

// What a fetch from the update server gave: the body, or why there is none (for the run log).
struct Fetched {
  bool ok = false;
  QByteArray body;
  std::string error;
};

// Fetches a path ("/update/fw/update.htm") from the update server.
using UpdateFetch = std::function<Fetched(const std::string& path)>;

// What the run tells its window; each may be called from the run's own thread.
struct UpdateReport {
  std::function<void(const QString& line)> message;
  std::function<void(int position)> progress;
  // Around each download: true before, false after (the busy cursor).
  std::function<void(bool busy)> downloading;
  // Why a run was refused or failed, for the run log.
  std::function<void(const std::string& why)> note;
};

struct UpdateSetup {
  std::string programFolder;       // ends in "/"
  bool updatePacketRules = false;  // "在线升级更新包过滤规则文件", read once per run
};

enum class UpdateEnd { kNetworkFailed, kUpToDate, kFailed, kCompleted };

inline constexpr char kDescriptionPath[] = "/update/fw/update.htm";
inline constexpr char kFilesPath[] = "/update/fw/";
inline constexpr char kUpdateFolder[] = "update";
inline constexpr char kDescriptionFile[] = "Update.ini";
inline constexpr char kPacketRuleFile[] = "rulep.dat";

UpdateEnd RunUpdate(const UpdateSetup& setup, const UpdateFetch& fetch, const UpdateReport& report);

}  // namespace kest
