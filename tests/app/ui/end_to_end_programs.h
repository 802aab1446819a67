// What the window tests on real traffic need from outside: root for the network namespaces,
// the daemon and the connect probe (ctest gives their paths), and a way to run the probe while
// the window's event loop goes on.
#pragma once

#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QtTest/QtTest>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kest::testing {

struct EndToEndPrograms {
  QString daemon;
  QString probe;
  std::string probeFile;  // the probe's canonical path, as the daemon reports its program
};

// The programs, or nothing with `why` saying why the test cannot run here.
inline std::optional<EndToEndPrograms> FindEndToEndPrograms(QString& why) {
  if (::geteuid() != 0) {
    why = QStringLiteral("needs root for network namespaces");
    return std::nullopt;
  }
  EndToEndPrograms programs{
      qEnvironmentVariable("PYLO_DAEMON"), qEnvironmentVariable("PYLO_CONNECT_PROBE"), {}};
  if (programs.daemon.isEmpty() || programs.probe.isEmpty()) {
    why = QStringLiteral("PYLO_DAEMON and PYLO_CONNECT_PROBE unset");
    return std::nullopt;
  }
  programs.probeFile = QFileInfo(programs.probe).canonicalFilePath().toStdString();
  return programs;
}

// The probe's TCP connect from namespace `from` to `address`:`port`, run while the event loop
// goes on (`whileWaiting` may act on the way): what it printed, "not started", or "still
// waiting" when it had not ended within `waitMs`.
inline QString RunConnectProbe(const std::string& from, const QString& probe,
                               const QString& address, std::uint16_t port, int waitMs,
                               const std::function<void()>& whileWaiting = {}) {
  QProcess process;
  process.start(QStringLiteral("ip"),
                {QStringLiteral("netns"), QStringLiteral("exec"), QString::fromStdString(from),
                 probe, QStringLiteral("tcp"), address, QString::number(port)});
  if (!process.waitForStarted(5'000)) return QStringLiteral("not started");
  QDeadlineTimer deadline(waitMs);
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    if (whileWaiting) whileWaiting();
    QTest::qWait(20);
  }
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(2'000);
    return QStringLiteral("still waiting");
  }
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace kest::testing
