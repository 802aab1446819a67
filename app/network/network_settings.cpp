/*
 * Reads both Samba configuration paths from the settings store, each with an empty default.
 */
#include "app/network/network_settings.h"

namespace kest {

NetworkSettings ReadNetworkSettings(const SettingsStore& settings) {
  return {settings.ReadString("", kSmbClientConfigName, ""),
          settings.ReadString("", kSambaConfigName, "")};
}

}  // namespace kest
