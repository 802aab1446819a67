// What the command line asks for, decided before any window system is touched.
#include "app/ui/command_line.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

// The fields are an X display, a Wayland display and a named platform, as the cases below vary
// them.
const DisplayEnvironment kX11{":0", "", ""};
const DisplayEnvironment kNothing{"", "", ""};

TEST(CommandLine, EachStartAsksForWhatItShould) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    DisplayEnvironment environment;
    StartAction action;
    std::string command;
  };
  // Help needs no display, and neither does a command with its text. A "-platform" argument counts
  // as a display, while "--command" without its text falls back to a plain start.
  const Case cases[] = {
      {"plain start", {}, kX11, StartAction::kRun, ""},
      {"/option", {"/option"}, kX11, StartAction::kRun, ""},
      {"help wins over everything", {"/option", "--help"}, kNothing, StartAction::kShowUsage, ""},
      {"short help", {"-h"}, kX11, StartAction::kShowUsage, ""},
      {"command needs no display",
       {"--command", "show option"},
       kNothing,
       StartAction::kSendCommand,
       "show option"},
      {"command without its text is a start", {"--command"}, kX11, StartAction::kRun, ""},
      {"no display", {}, kNothing, StartAction::kNoDisplay, ""},
      {"wayland", {}, {"", "wayland-0", ""}, StartAction::kRun, ""},
      {"a platform named outright", {}, {"", "", "offscreen"}, StartAction::kRun, ""},
      {"a platform named to Qt", {"-platform", "offscreen"}, kNothing, StartAction::kRun, ""},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags any failure with the case's name, since every case runs inside one test.
    SCOPED_TRACE(c.name);
    const StartRequest request = ReadCommandLine(c.arguments, c.environment);
    EXPECT_EQ(request.action, c.action);
    EXPECT_EQ(request.command, c.command);
  }
}

TEST(CommandLine, UsageNamesTheOptionsAndTheProgramFolder) {
  const std::string usage = UsageText("kest");
  for (const char* piece :
       {"/option", "--command TEXT", "--help", "\"quit\"", "\"show option\"", "KEST_HOME"})
    EXPECT_NE(usage.find(piece), std::string::npos) << piece;
  const std::string line = NoDisplayText("kest");
  // The no-display message is a single line that names QT_QPA_PLATFORM as a way out.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("QT_QPA_PLATFORM"), std::string::npos);
}

}  // namespace
}  // namespace kest
