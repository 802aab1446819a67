// The program's entry: its modules started in order, one instance per user, the link to the
// daemon opened, and the main window run until the program ends.
#pragma once

class QApplication;

namespace kest {

int RunProgram(int argc, char** argv);

// The application object's settings for the program's windows: the program goes on without
// windows (the tray), hints use the program's style, and no display name is set, since the
// window system would add it to every window's title.
void PrepareApplication(QApplication& app);

}  // namespace kest
