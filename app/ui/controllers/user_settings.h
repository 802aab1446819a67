// The user's switches as the settings store keeps them: read once at start-up, written at
// once whenever their control changes (1 on, 0 off).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/link/settings_store.h"

namespace kest {

// The stored switches. Autorun lives in the desktop's autostart folder and ExitOnClose is
// not stored at all.
enum class StoredSwitch { kSoundAlarm, kStartMinimised, kShowOnHit, kUpdatePacketRules };

struct UserSettings {
  bool soundAlarm = true;
  bool startMinimised = true;
  bool showOnHit = false;
  bool updatePacketRules = false;
  std::int64_t languageIndex = 0;
};

// The stored values, each switch's default where nothing (or no integer) is stored.
UserSettings ReadUserSettings(const SettingsStore& settings);

// The value name a switch is stored under ("Sound", "form", "disp", "updaterulep").
std::string_view SwitchValueName(StoredSwitch which);
bool StoreSwitch(SettingsStore& settings, StoredSwitch which, bool on);

// "Lang": the language number of the language menu. The language file loader reads the
// same value as "LANG" (names compare without case).
inline constexpr char kLanguageIndexName[] = "Lang";
std::optional<std::int64_t> ReadLanguageIndex(const SettingsStore& settings);
bool StoreLanguageIndex(SettingsStore& settings, std::int64_t index);

// Where the daemon's control socket is; the default path when nothing is stored.
inline constexpr char kControlSocketName[] = "ControlSocket";
std::string ReadControlSocketPath(const SettingsStore& settings);

}  // namespace kest
