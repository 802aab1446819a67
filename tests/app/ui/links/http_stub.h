// A plain HTTP server on 127.0.0.1 for one test: it answers GET requests from a table of
// paths (404 for others) and closes each connection after its answer.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace kest::testing {

class HttpStub : public QObject {
 public:
  // Listening on port 0 lets the system pick a free port, which Url reads back with serverPort().
  HttpStub() {
    server_.listen(QHostAddress::LocalHost, 0);
    // One newConnection signal can stand for several queued connections, so the loop drains
    // nextPendingConnection until it returns null. Each socket is the context of its own
    // connections, so its lambdas go away with it, and deleteLater frees it once the client
    // disconnects.
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QUrl Url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
  void Serve(const QByteArray& path, const QByteArray& body) { pages_[path] = body; }
  void Forget(const QByteArray& path) { pages_.remove(path); }
  QStringList Requests() const { return requests_; }

 private:
  // Bytes gather per socket in pending_ until the blank line that ends the headers arrives, and
  // any request body is ignored. The path is the second space-separated word of the request line:
  // "GET /news/ls.asp HTTP/1.1" gives "/news/ls.asp". Every complete request is recorded in
  // requests_, including those that get a 404.
  void Answer(QTcpSocket* socket) {
    QByteArray& request = pending_[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n")) return;
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray path = words.size() > 1 ? words[1] : QByteArray();
    requests_ << QString::fromLatin1(path);
    pending_.remove(socket);
    const auto found = pages_.constFind(path);
    const QByteArray status = found == pages_.constEnd() ? "404 Not Found" : "200 OK";
    const QByteArray body = found == pages_.constEnd() ? QByteArray() : *found;
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    // With Connection: close in the headers and the socket closed here, each connection carries
    // exactly one request.
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QMap<QByteArray, QByteArray> pages_;
  // Holds partial requests by socket; an entry is dropped as soon as its headers are complete.
  QMap<QTcpSocket*, QByteArray> pending_;
  QStringList requests_;
};

}  // namespace kest::testing
