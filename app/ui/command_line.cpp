/*
 * Decides what a start should do from the arguments and the environment alone, before any Qt
 * object exists, and builds the texts printed for the two cases that need no window.
 * ReadCommandLine checks its cases in a fixed order: a help flag anywhere, then exactly "--command
 * TEXT", then the display check, then a normal run.
 */
#include "app/ui/command_line.h"

#include <algorithm>
#include <cstdlib>

namespace kest {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one set to an empty value both read as "", so the display check treats
  // them the same.
  return value ? value : "";
}

bool AsksForHelp(const std::string& argument) {
  return argument == "--help" || argument == "-h" || argument == "-help" || argument == "/?";
}

}  // namespace

DisplayEnvironment DisplayEnvironmentFromProcess() {
  return {Environment("DISPLAY"), Environment("WAYLAND_DISPLAY"), Environment("QT_QPA_PLATFORM")};
}

StartRequest ReadCommandLine(const std::vector<std::string>& arguments,
                             const DisplayEnvironment& environment) {
  for (const std::string& argument : arguments) {
    // Help wins wherever it stands: {"--command", "quit", "-h"} gives kShowUsage and sends
    // nothing.
    if (AsksForHelp(argument)) return {StartAction::kShowUsage, {}};
  }
  // Only exactly two arguments make a send: {"--command"} alone, or {"--command", "quit", "x"},
  // falls through to the display check and a normal start.
  if (arguments.size() == 2 && arguments[0] == "--command")
    return {StartAction::kSendCommand, arguments[1]};
  // Qt's own "-platform NAME" names a platform as well as the environment does.
  const bool platformArgument =
      std::find(arguments.begin(), arguments.end(), "-platform") != arguments.end();
  // All three variables empty and no "-platform" argument: e.g. DISPLAY="" with WAYLAND_DISPLAY
  // unset gives kNoDisplay.
  if (environment.display.empty() && environment.waylandDisplay.empty() &&
      environment.qpaPlatform.empty() && !platformArgument)
    return {StartAction::kNoDisplay, {}};
  return {StartAction::kRun, {}};
}

std::string UsageText(std::string_view programName) {
  const std::string name(programName);
  // The program name is spliced into the usage lines and the descriptions, so the text follows
  // whatever name it was started under.
  return "Usage: " + name + " [/option]\n" +       //
         "       " + name + " --command TEXT\n" +  //
         "       " + name + " --help\n\n" +        //
         "  /option         show the window at start even when 程序启动后窗口最小化 is on\n"
         "  --command TEXT  hand TEXT to the running " +
         name +
         " and end:\n"
         "                  \"quit\" ends it, \"show option\" brings its window forward\n"
         "  --help          show this text\n\n"
         "A second start while " +
         name +
         " runs brings the running window forward and ends.\n"
         "Settings, rules, reports and logs live in the program folder, the folder of the\n"
         "program file, or in $KEST_HOME when that is set.\n";
}

std::string NoDisplayText(std::string_view programName) {
  return std::string(programName) +
         ": no display to show the window on (set DISPLAY or WAYLAND_DISPLAY, or name a platform "
         "in QT_QPA_PLATFORM)";
}

}  // namespace kest
