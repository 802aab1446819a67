/*
 * Reads and writes the user's switches, the language number and the daemon's socket path in the
 * settings store, all under one key. Each switch is an integer, 1 for on and 0 for off. The
 * fallbacks come from UserSettings' member initialisers, so a default changed there also changes
 * what an absent value reads as.
 */
#include "app/ui/controllers/user_settings.h"

#include <limits>
#include <string>

#include "app/link/driver_service.h"

namespace kest {
namespace {

constexpr char kMainKey[] = "";

bool ReadSwitch(const SettingsStore& settings, StoredSwitch which, bool fallback) {
  // Any nonzero stored value reads as on, so a hand-written 5 counts the same as 1.
  return settings.ReadInteger(kMainKey, SwitchValueName(which), fallback ? 1 : 0) != 0;
}

}  // namespace

UserSettings ReadUserSettings(const SettingsStore& settings) {
  // A default-constructed UserSettings supplies each fallback.
  const UserSettings defaults;
  UserSettings read;
  read.soundAlarm = ReadSwitch(settings, StoredSwitch::kSoundAlarm, defaults.soundAlarm);
  read.startMinimised =
      ReadSwitch(settings, StoredSwitch::kStartMinimised, defaults.startMinimised);
  read.showOnHit = ReadSwitch(settings, StoredSwitch::kShowOnHit, defaults.showOnHit);
  read.updatePacketRules =
      ReadSwitch(settings, StoredSwitch::kUpdatePacketRules, defaults.updatePacketRules);
  // A language value that is absent or not an integer falls back to the default number.
  read.languageIndex = ReadLanguageIndex(settings).value_or(defaults.languageIndex);
  return read;
}

std::string_view SwitchValueName(StoredSwitch which) {
  switch (which) {
    case StoredSwitch::kSoundAlarm:
      return "Sound";
    case StoredSwitch::kStartMinimised:
      return "form";
    case StoredSwitch::kShowOnHit:
      return "disp";
    case StoredSwitch::kUpdatePacketRules:
      return "updaterulep";
  }
  return {};
}

bool StoreSwitch(SettingsStore& settings, StoredSwitch which, bool on) {
  return settings.WriteInteger(kMainKey, SwitchValueName(which), on ? 1 : 0);
}

std::optional<std::int64_t> ReadLanguageIndex(const SettingsStore& settings) {
  // A value of the wrong type reads as the fallback; two different fallbacks tell it apart
  // from a stored number.
  constexpr std::int64_t kAbsent = std::numeric_limits<std::int64_t>::min();
  const std::int64_t value = settings.ReadInteger(kMainKey, kLanguageIndexName, kAbsent);
  if (value == kAbsent) return std::nullopt;
  return value;
}

bool StoreLanguageIndex(SettingsStore& settings, std::int64_t index) {
  return settings.WriteInteger(kMainKey, kLanguageIndexName, index);
}

std::string ReadControlSocketPath(const SettingsStore& settings) {
  std::string path = settings.ReadString(kMainKey, kControlSocketName, kDefaultSocketPath);
  // A stored empty string is treated like an absent one and gives the default path.
  return path.empty() ? std::string(kDefaultSocketPath) : path;
}

}  // namespace kest
