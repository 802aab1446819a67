/*
 * Reads the server addresses, support mail and company name from the settings store, each falling
 * back to its default, and derives from them the access rules for the update and news servers.
 */
#include "app/tools/server_settings.h"

#include <string>

namespace kest {
namespace {

QString ReadText(const SettingsStore& settings, const char* name, const char* fallback) {
  const std::string value = settings.ReadString("", name, fallback);
  // An entry that is present but empty reads as "", so it is replaced by the default here as well.
  return QString::fromStdString(value.empty() ? std::string(fallback) : value);
}

QUrl ReadUrl(const SettingsStore& settings, const char* name, const char* fallback) {
  const QUrl url(ReadText(settings, name, fallback), QUrl::StrictMode);
  // A value without a scheme, such as "server.example", parses as a relative URL with an empty
  // host and so gives way to the default.
  return url.isValid() && !url.host().isEmpty() ? url : QUrl(QString::fromUtf8(fallback));
}

}  // namespace

ServerSettings ReadServerSettings(const SettingsStore& settings) {
  ServerSettings servers;
  servers.updateServer = ReadUrl(settings, kUpdateServerName, kDefaultUpdateServer);
  servers.newsServer = ReadUrl(settings, kNewsServerName, kDefaultNewsServer);
  servers.webSite = ReadUrl(settings, kWebSiteName, kDefaultWebSite);
  servers.supportMail = ReadText(settings, kSupportMailName, kDefaultSupportMail);
  servers.company = ReadText(settings, kCompanyName, kDefaultCompany);
  servers.extraCertificates =
      QString::fromStdString(settings.ReadString("", kServerCertificatesName, ""));
  return servers;
}

ServerAccess UpdateServerAccess(const ServerSettings& servers) {
  ServerAccess access;
  access.server = servers.updateServer;
  access.extraCertificates = servers.extraCertificates;
  access.requireHttps = true;
  return access;
}

ServerAccess NewsServerAccess(const ServerSettings& servers) {
  ServerAccess access;
  access.server = servers.newsServer;
  access.extraCertificates = servers.extraCertificates;
  access.requireHttps = false;
  // The news server's access allows 15000 ms and at most 4 MiB (4*1024*1024 bytes).
  access.timeoutMilliseconds = 15000;
  access.maxBytes = 4LL * 1024 * 1024;
  return access;
}

}  // namespace kest
