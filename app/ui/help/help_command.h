// The help command ("帮助主题", the tray's "帮助(&H)"): raise the open help window, else open
// the help file through the desktop.
#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace kest {

inline constexpr char kHelpWindowTitle[] = "澄岚防火墙使用说明";
inline constexpr char kHelpFileName[] = "kest.chm";
inline constexpr char kHelpMissingMessage[] = "帮助文件不存在！";
// 4e-6 days: a command this soon after the last accepted one is a repeat and is ignored.
inline constexpr std::chrono::microseconds kHelpRepeatWindow{345'600};

class HelpCommand {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Hooks {
    Clock now;                                        // default: std::chrono::steady_clock
    std::function<QWidget*()> findHelpWindow;         // default: our top-level windows
    std::function<bool(const QUrl&)> openUrl;         // default: QDesktopServices::openUrl
    std::function<void(const QString&)> showMessage;  // default: an information box
  };
  enum class Outcome { kIgnored, kRaisedWindow, kOpenedFile, kFileMissing };

  // `programFolder` ends in "/"; the help file lies in it.
  explicit HelpCommand(std::string programFolder, Hooks hooks = {});

  Outcome Run();

 private:
  Outcome RaiseOrOpen();

  std::string programFolder_;
  Hooks hooks_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// The visible top-level window of this program titled kHelpWindowTitle, if any.
QWidget* FindHelpWindow();

}  // namespace kest
