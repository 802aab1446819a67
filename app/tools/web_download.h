// Fetching a file from one of the maker's servers (update, news) over HTTP(S), bounded in time
// and size. Blocking: the caller's thread runs an event loop of its own until the reply ends.
#pragma once

#include <QString>
#include <QUrl>
#include <atomic>

#include "app/tools/update_run.h"

namespace kest {

struct ServerAccess {
  QUrl server;  // scheme, host and port; the path comes with each fetch
  // PEM file of further certificate authorities to trust beside the system's; empty: none.
  QString extraCertificates;
  bool requireHttps = true;
  int timeoutMilliseconds = 30000;
  qint64 maxBytes = 64LL * 1024 * 1024;
};

// The body of `path` on the server, or why not: a scheme other than https where it is
// required, a certificate that does not verify, a status other than 200, a body over the cap,
// a time-out, a redirect to another origin, or `cancel` set. Needs a QCoreApplication.
Fetched FetchFromServer(const ServerAccess& access, const QString& path,
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace kest
