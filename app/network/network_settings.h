// Where the network pages find Samba: the client configuration the neighbourhood is browsed
// with and the server configuration whose shares page 11 lists. Kept in "kest.ini".
#pragma once

#include <string>

#include "app/link/settings_store.h"

namespace kest {

// The client's smb.conf for browsing (workgroup, interfaces, name resolution).
inline constexpr char kSmbClientConfigName[] = "SmbClientConf";
// The Samba server's smb.conf whose shares are this machine's.
inline constexpr char kSambaConfigName[] = "SambaConf";

struct NetworkSettings {
  std::string clientConfig;  // empty: libsmbclient's own search
  std::string sambaConfig;   // empty: the system's
};

NetworkSettings ReadNetworkSettings(const SettingsStore& settings);

}  // namespace kest
