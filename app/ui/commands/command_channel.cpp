/*
 * A local-socket channel between instances. CommandSocketPath puts the socket in the runtime
 * folder. The running instance's CommandServer gives each connection its own CommandBuffer, which
 * splits the byte stream at NULs, decodes each piece as UTF-8 and hands the texts on through
 * queued commandReceived signals. A later instance calls SendCommand, which blocks with timeouts
 * until its bytes are written.
 */
#include "app/ui/commands/command_channel.h"

#include <QLocalSocket>
#include <QStringDecoder>
#include <memory>

#include "app/link/single_instance.h"

namespace kest {

std::optional<QString> CommandSocketPath() {
  const auto folder = RuntimeFolder();
  if (!folder) return std::nullopt;
  return QString::fromStdString(*folder) + "/" + kCommandSocketName;
}

bool CommandBuffer::Feed(const QByteArray& bytes, std::vector<QString>& texts) {
  // After one refusal every later chunk on this connection is dropped without being buffered.
  if (refused_) return false;
  pending_ += bytes;
  qsizetype end;
  // After the loop, end is -1 only when no NUL remains; a break leaves end at the offending NUL,
  // which marks the input as malformed below.
  while ((end = pending_.indexOf('\0')) >= 0) {
    // The limit includes the NUL: 1023 bytes plus NUL (1024) pass, while 1024 bytes plus NUL
    // (1025) are refused.
    if (end + 1 > kMaxCommandBytes) break;
    // A leading byte-order mark stays in the text: commands are compared exactly.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(QByteArrayView(pending_).first(end));
    if (utf8.hasError()) break;
    texts.push_back(std::move(text));
    // Texts decoded before a bad one in the same chunk are already in `texts`, so they are still
    // delivered before the connection is refused.
    pending_.remove(0, end + 1);
  }
  // A text that has not ended within the limit never will.
  if (end >= 0 || pending_.size() >= kMaxCommandBytes) {
    refused_ = true;
    pending_.clear();
    return false;
  }
  return true;
}

CommandServer::CommandServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QLocalServer::newConnection, this, &CommandServer::Accept);
}

CommandServer::~CommandServer() = default;

bool CommandServer::Listen(const QString& path) {
  // Closing first lets Listen run again on a server that is already listening.
  server_.close();
  // A socket file left at the path would make listen() fail; this removes it.
  QLocalServer::removeServer(path);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  return server_.listen(path);
}

bool CommandServer::Listen() {
  const auto path = CommandSocketPath();
  return path && Listen(*path);
}

QString CommandServer::SocketPath() const { return server_.fullServerName(); }

void CommandServer::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) Serve(socket);
}

void CommandServer::Serve(QLocalSocket* socket) {
  // Shared by the lambda so the buffer lives exactly as long as the readyRead connection, which
  // ends when the socket is deleted.
  auto buffer = std::make_shared<CommandBuffer>();
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
    std::vector<QString> texts;
    const bool accepted = buffer->Feed(socket->readAll(), texts);
    // Queued, so that a receiver may close the program without pulling this socket from
    // under its own read handler.
    for (const QString& text : texts)
      QMetaObject::invokeMethod(
          this, [this, text] { emit commandReceived(text); }, Qt::QueuedConnection);
    if (!accepted) {
      socket->abort();
      socket->deleteLater();
    }
  });
}

bool SendCommand(const QString& text, const QString& path) {
  // An embedded NUL would split the text into two commands on the server.
  if (text.contains(QChar(u'\0'))) return false;
  const QByteArray bytes = text.toUtf8() + '\0';
  // The same limit the server applies, NUL included, so a text refused here would also be refused
  // there.
  if (bytes.size() > kMaxCommandBytes) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kCommandTimeoutMs)) return false;
  if (socket.write(bytes) != bytes.size()) return false;
  // write() only buffers; waiting until bytesToWrite() reaches zero makes sure every byte left
  // before the disconnect.
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(kCommandTimeoutMs)) return false;
  socket.disconnectFromServer();
  return true;
}

bool SendCommand(const QString& text) {
  const auto path = CommandSocketPath();
  return path && SendCommand(text, *path);
}

}  // namespace kest
