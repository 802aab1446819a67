// Where the maker's servers are, kept in "kest.ini" beside the other settings. The defaults
// are placeholders under ".example", so nothing is contacted until a real address is set.
#pragma once

#include <QString>
#include <QUrl>

#include "app/link/settings_store.h"
#include "app/tools/web_download.h"

namespace kest {

inline constexpr char kUpdateServerName[] = "UpdateServer";
inline constexpr char kNewsServerName[] = "NewsServer";
inline constexpr char kWebSiteName[] = "WebSite";
inline constexpr char kSupportMailName[] = "SupportMail";
inline constexpr char kCompanyName[] = "Company";
// A PEM file of certificate authorities trusted beside the system's (a private update server).
inline constexpr char kServerCertificatesName[] = "ServerCertificates";

inline constexpr char kDefaultUpdateServer[] = "https://update.chenglan-soft.example";
inline constexpr char kDefaultNewsServer[] = "https://www.chenglan-soft.example";
inline constexpr char kDefaultWebSite[] = "https://www.chenglan-soft.example/";
inline constexpr char kDefaultSupportMail[] = "support@chenglan-soft.example";
inline constexpr char kDefaultCompany[] = "澄岚软件公司";

struct ServerSettings {
  QUrl updateServer;
  QUrl newsServer;
  QUrl webSite;
  QString supportMail;
  QString company;
  QString extraCertificates;
};

// The stored values; an empty or unparsable one reads as its default.
ServerSettings ReadServerSettings(const SettingsStore& settings);

// The update server: https only, the certificates above trusted too.
ServerAccess UpdateServerAccess(const ServerSettings& servers);
// The news server: https, or plain http where it is configured so (it serves only text).
ServerAccess NewsServerAccess(const ServerSettings& servers);

}  // namespace kest
