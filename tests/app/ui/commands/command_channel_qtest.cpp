// A running instance's command server and a later instance's SendCommand, in one process.
#include <sys/stat.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/ui/commands/command_channel.h"

namespace kest {

class CommandChannelTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder_;
  QString path_;

  QStringList Received(QSignalSpy& spy) {
    QStringList texts;
    for (const auto& args : spy) texts << args.at(0).toString();
    return texts;
  }

  // Sends raw bytes as a misbehaving client would, then hangs up.
  void SendRaw(const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    QVERIFY(socket.waitForConnected(1000));
    socket.write(bytes);
    QVERIFY(socket.waitForBytesWritten(1000));
    socket.disconnectFromServer();
  }

 private slots:
  void init() { path_ = folder_.filePath(kCommandSocketName); }

  void aSentCommandReachesTheServer() {
    CommandServer server;
    QVERIFY(server.Listen(path_));
    QCOMPARE(server.SocketPath(), path_);
    QSignalSpy spy(&server, &CommandServer::commandReceived);
    QVERIFY(SendCommand("quit", path_));
    QVERIFY(spy.wait(2000));
    QCOMPARE(Received(spy), QStringList{"quit"});
  }

  void theSocketIsThisUsersOnly() {
    CommandServer server;
    QVERIFY(server.Listen(path_));
    struct stat info {};
    QCOMPARE(::lstat(path_.toLocal8Bit().constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(info.st_mode & (S_IRWXG | S_IRWXO), 0u);
  }

  void severalClientsInTurn() {
    CommandServer server;
    QVERIFY(server.Listen(path_));
    QSignalSpy spy(&server, &CommandServer::commandReceived);
    const QStringList sent = {"show option", QString::fromUtf8("其他"), "quit"};
    for (const auto& text : sent) QVERIFY(SendCommand(text, path_));
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, 2000);
    QCOMPARE(Received(spy), sent);
  }

  void malformedInputIsRefused() {
    CommandServer server;
    QVERIFY(server.Listen(path_));
    QSignalSpy spy(&server, &CommandServer::commandReceived);
    SendRaw("quit");                                 // hung up before the NUL
    SendRaw(QByteArray(3 * kMaxCommandBytes, 'q'));  // never ends
    SendRaw(QByteArray("\xffquit", 5) + '\0');       // not UTF-8
    // A good client afterwards is still served, and is the only one heard.
    QVERIFY(SendCommand("show option", path_));
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 2000);
    QTest::qWait(100);
    QCOMPARE(Received(spy), QStringList{"show option"});
  }

  void anOverlongClientIsCutOff() {
    CommandServer server;
    QVERIFY(server.Listen(path_));
    QLocalSocket socket;
    socket.connectToServer(path_);
    QVERIFY(socket.waitForConnected(1000));
    socket.write(QByteArray(2 * kMaxCommandBytes, 'q'));
    QVERIFY(socket.waitForBytesWritten(1000));
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 2000);
  }

  void sendRefusesWhatCannotBeACommand() {
    CommandServer server;
    QVERIFY(server.Listen(path_));
    QSignalSpy spy(&server, &CommandServer::commandReceived);
    QVERIFY(!SendCommand(QString("qu") + QChar(u'\0') + "it", path_));
    QVERIFY(!SendCommand(QString(kMaxCommandBytes, 'a'), path_));
    QVERIFY(SendCommand(QString(kMaxCommandBytes - 1, 'a'), path_));
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 2000);
    QTest::qWait(50);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString().size(), kMaxCommandBytes - 1);
  }

  void sendFailsWithoutAServer() {
    QVERIFY(!SendCommand("quit", path_));
    CommandServer server;
    QVERIFY(server.Listen(path_));
    QVERIFY(SendCommand("quit", path_));
  }

  void aStaleSocketIsReplaced() {
    {
      CommandServer crashed;
      QVERIFY(crashed.Listen(path_));
    }
    // Whatever a crash left at the path, the next instance listens there.
    QFile leftover(path_);
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    CommandServer server;
    QVERIFY(server.Listen(path_));
    QSignalSpy spy(&server, &CommandServer::commandReceived);
    QVERIFY(SendCommand("quit", path_));
    QVERIFY(spy.wait(2000));
  }
};

}  // namespace kest

QTEST_MAIN(kest::CommandChannelTest)
#include "command_channel_qtest.moc"
