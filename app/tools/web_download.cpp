/*
 * Performs one blocking GET against the configured server. It checks the scheme, builds the URL
 * from the server and the path, and sets up TLS verification. A local event loop then runs until
 * the reply finishes, fails, or is aborted for size, deadline or cancellation. The outcome is
 * sorted into one Fetched, with an oversize abort reported ahead of the network error it causes.
 */
#include "app/tools/web_download.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace kest {
namespace {

constexpr int kCancelPollMilliseconds = 50;

Fetched Failure(const QString& why) { return {false, {}, why.toStdString()}; }

}  // namespace

Fetched FetchFromServer(const ServerAccess& access, const QString& path,
                        const std::atomic<bool>* cancel) {
  const QString scheme = access.server.scheme().toLower();
  // https always passes; http passes only when requireHttps is false; any other scheme, such as
  // ftp, never does.
  if (scheme != QLatin1String("https") && (access.requireHttps || scheme != QLatin1String("http")))
    return Failure(
        QStringLiteral("the server \"%1\" is not an https address").arg(access.server.toString()));
  QUrl url = access.server;
  url.setPath(path);
  // Any path or query already in the server address is replaced, so only the requested path is
  // asked for.
  url.setQuery(QString());
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
  request.setTransferTimeout(access.timeoutMilliseconds);
  if (scheme == QLatin1String("https")) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!access.extraCertificates.isEmpty())
      tls.addCaCertificates(QSslCertificate::fromPath(access.extraCertificates));
    request.setSslConfiguration(tls);
  }

  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(request);
  QEventLoop loop;
  QString tooLarge;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(
      reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        // total is -1 when the size is unknown, which never exceeds the cap; received still
        // catches a large body that was not announced.
        if (received > access.maxBytes || total > access.maxBytes) {
          tooLarge = QStringLiteral("the reply is larger than %1 bytes").arg(access.maxBytes);
          reply->abort();
        }
      });
  // The transfer time-out restarts with every byte; the whole fetch is bounded too.
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
  // With the default of 30000 ms, this bounds the whole fetch at 120 s.
  deadline.start(access.timeoutMilliseconds * 4);
  QTimer cancelPoll;
  if (cancel != nullptr) {
    QObject::connect(&cancelPoll, &QTimer::timeout, reply, [&] {
      if (cancel->load()) reply->abort();
    });
    cancelPoll.start(kCancelPollMilliseconds);
  }
  // Skipping exec for a reply that has already finished keeps the loop from waiting on a finished
  // signal that was already sent.
  if (!reply->isFinished()) loop.exec();

  Fetched fetched;
  // toInt gives 0 when no status was received, and the status check below rejects 0.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (!tooLarge.isEmpty()) {
    fetched = Failure(tooLarge);
  } else if (reply->error() != QNetworkReply::NoError) {
    fetched = Failure(QStringLiteral("%1: %2").arg(url.toString(), reply->errorString()));
  } else if (status != 200) {
    fetched = Failure(QStringLiteral("%1: status %2").arg(url.toString()).arg(status));
  } else {
    fetched.body = reply->readAll();
    // The size is checked once more on the whole body, independently of the progress reports.
    fetched.ok = fetched.body.size() <= access.maxBytes;
    if (!fetched.ok) fetched = Failure(QStringLiteral("the reply is too large"));
  }
  // The reply is deleted here, while the manager that created it still exists.
  delete reply;
  return fetched;
}

}  // namespace kest
