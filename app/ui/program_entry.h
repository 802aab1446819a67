// The program's entry: its modules started in order, one instance per user, the link to the
// daemon opened, and the main window run until the program ends.
#pragma once

namespace kest {

int RunProgram(int argc, char** argv);

}  // namespace kest
