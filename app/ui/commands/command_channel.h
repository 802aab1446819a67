// Commands between instances of the desktop program: a later instance ("kest --command quit")
// hands a text to the running one, which delivers it to its main window.
#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QLocalSocket;

namespace kest {

// The server's socket in the user's runtime folder.
inline constexpr char kCommandSocketName[] = "kest-command";
// One command with its NUL; "quit" and "show option" need a tiny fraction of it.
inline constexpr qsizetype kMaxCommandBytes = 1024;
inline constexpr int kCommandTimeoutMs = 2000;

// RuntimeFolder() + "/" + kCommandSocketName; nothing without a usable runtime folder.
std::optional<QString> CommandSocketPath();

// Splits one connection's bytes into NUL-terminated UTF-8 texts.
class CommandBuffer {
 public:
  // Adds `bytes` and appends every text they complete to `texts`. False once the input is
  // malformed: a text longer than kMaxCommandBytes, or not UTF-8. The connection is then
  // refused whole, with no later text delivered.
  bool Feed(const QByteArray& bytes, std::vector<QString>& texts);
  // Bytes of a text still waiting for its NUL.
  bool HasPartialText() const { return !pending_.isEmpty(); }

 private:
  QByteArray pending_;
  bool refused_ = false;
};

// The running instance's end. Each client sends one or more NUL-terminated texts and
// disconnects; clients are served side by side.
class CommandServer : public QObject {
  Q_OBJECT

 public:
  explicit CommandServer(QObject* parent = nullptr);
  ~CommandServer() override;

  // Listens at `path`, readable and writable by this user only. A socket left there by a
  // crashed instance is removed first, so call this only while holding the single-instance
  // lock.
  bool Listen(const QString& path);
  // Listens at CommandSocketPath().
  bool Listen();
  QString SocketPath() const;

 signals:
  void commandReceived(const QString& text);

 private:
  void Accept();
  void Serve(QLocalSocket* socket);

  QLocalServer server_;
};

// Sends `text` with its NUL to the server at `path`. False when the text holds a NUL, is
// too long, no server listens there, or the bytes could not be written in time.
bool SendCommand(const QString& text, const QString& path);
// The same to CommandSocketPath().
bool SendCommand(const QString& text);

}  // namespace kest
