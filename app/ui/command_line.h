// What the program's command line asks for, read before any window system is touched: the
// usage text and the command sender need no display, and a start without one ends in a line
// that says so rather than in the window system's abort.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kest {

enum class StartAction {
  kRun,          // the program with its window
  kShowUsage,    // "--help": the usage, then the end
  kSendCommand,  // "--command TEXT": hand TEXT to the running instance
  kNoDisplay,    // no window system to show the window on
};

struct StartRequest {
  StartAction action = StartAction::kRun;
  std::string command;  // the text of kSendCommand
};

// The environment values that tell whether a window can be shown.
struct DisplayEnvironment {
  std::string display;         // DISPLAY
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string qpaPlatform;     // QT_QPA_PLATFORM: a platform named outright needs neither
};

DisplayEnvironment DisplayEnvironmentFromProcess();

// `arguments` without the program's name.
StartRequest ReadCommandLine(const std::vector<std::string>& arguments,
                             const DisplayEnvironment& environment);

std::string UsageText(std::string_view programName);
// The one line for a start without a display.
std::string NoDisplayText(std::string_view programName);

}  // namespace kest
