// A main window over the test daemon's logic, with scratch program and autostart folders,
// settings in memory and empty rule lists: what most window tests start from.
#pragma once

#include "app/link/settings_store.h"
#include "app/ui/main_window.h"
#include "tests/app/ui/prompts/prompt_fixtures.h"
#include "tests/support/temp_folder.h"

namespace kest::testing {

struct WindowRig {
  WindowRig() { connected = link.Connect(daemon.server.SocketPath()); }

  // What a window over the rig is made with; settings written before it opens are the ones it
  // reads at start.
  MainWindowSetup Setup() {
    return MainWindowSetup{&link,
                           &settings,
                           &appRules,
                           &packetRules,
                           folder.Folder(),
                           "/opt/kest/kest",
                           autostart.Folder(),
                           {},
                           {},
                           {}};
  }

  TestDaemon daemon;
  DriverLink link;
  bool connected = false;
  TempFolder folder, autostart;
  MemorySettingsStore settings;
  AppRuleList appRules;
  PacketRuleList packetRules;
};

}  // namespace kest::testing
