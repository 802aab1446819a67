// What the prompt tests share: the daemon's own logic behind a real socket, questions and log
// records queued in it as the daemon's judges would, a player that only records, and the
// report lines read back.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/link/driver_link.h"
#include "app/link/rule_lists.h"
#include "app/ui/prompts/query_prompts.h"
#include "app/ui/prompts/recent_events.h"
#include "app/ui/prompts/sound_player.h"
#include "driver/logic/connection_entry.h"
#include "driver/logic/driver_core.h"
#include "tests/support/control_test_server.h"

namespace kest::testing {

class FakeSoundPlayer final : public SoundPlayer {
 public:
  void Play(const std::string& path) override { played.push_back(path); }
  std::vector<std::string> played;
};

// How the daemon let its parked requests go; the server thread writes while the test reads.
class ResumeLog {
 public:
  void Add(bool allow) {
    std::lock_guard lock(mutex_);
    resumed_.push_back(allow);
  }
  std::vector<bool> Resumed() const {
    std::lock_guard lock(mutex_);
    return resumed_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> resumed_;
};

class LoggedRequest final : public pylo::ParkedRequest {
 public:
  explicit LoggedRequest(ResumeLog& log) : log_(log) {}
  void Resume(bool allow) override { log_.Add(allow); }

 private:
  ResumeLog& log_;
};

struct TestDaemon {
  // A connect question from the named program, as the request judge queues it.
  void QueueQuestion(const std::string& program, std::uint32_t key,
                     std::uint32_t processId = 4242) {
    pylo::ConnectionEntry entry{};
    pylo::SetProcessName(entry, program);
    entry.nameValid = 1;
    entry.processId = processId;
    entry.transport = pylo::kTransportTcp;
    entry.key = key;
    entry.remoteAddress = 0x0100007F;  // 127.0.0.1 as it lies in packets
    entry.remotePort = 0x5000;         // 80
    auto question = core.events.NewEvent();
    question->record.kind = pylo::kEventQuestion;
    question->record.ruleProtocolOrId = 7;
    question->record.actionOrRequestKind = 4;  // connect
    question->record.directionOrVerdict = pylo::kActionAsk;
    const auto bytes = pylo::EncodeConnectionEntry(entry);
    std::memcpy(question->record.details, bytes.data(), bytes.size());
    question->parked = std::make_unique<LoggedRequest>(resumed);
    QVERIFY(core.events.QueueEvent(question));
  }
  void QueuePacketLogs(int count) {
    for (int i = 0; i < count; ++i) {
      auto record = core.events.NewEvent();
      record->record.kind = pylo::kEventPacketLog;
      record->record.ruleProtocolOrId = 3;  // TCP rule
      record->record.actionOrRequestKind = pylo::kActionBlock;
      record->record.directionOrVerdict = pylo::kLogDirectionIn;
      record->record.length = 40 + static_cast<std::uint32_t>(i);
      QVERIFY(core.events.QueueEvent(record));
    }
  }

  ResumeLog resumed;  // outlives the core, which lets parked requests go when it stops
  pylo::SteppingClock clock;
  FakeTransport transport;
  pylo::DriverCore core{clock, transport};
  ControlTestServer server{DispatchTo(core)};
};

// Every line of every day's file in `folder` below the program folder.
inline QStringList ReportLines(const QString& programFolder, const QString& folder) {
  QStringList lines;
  const QDir dir(programFolder + folder);
  for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n")))
      if (!line.isEmpty()) lines << line;
  }
  return lines;
}

// The prompts with everything they need, at a level the test sets.
struct PromptRig {
  explicit PromptRig(int startLevel, int tickMilliseconds = 3'600'000,
                     std::uint32_t ownProcessId = 0)
      : level(startLevel) {
    QVERIFY(folder.isValid());
    QVERIFY(link.Connect(daemon.server.SocketPath()));
    QueryPromptsSetup setup;
    setup.programFolder = folder.path().toStdString() + "/";
    setup.level = [this] { return level; };
    setup.soundAlarm = [this] { return alarm; };
    setup.ruleAdded = [this](const std::string& path, bool allow) {
      added.emplace_back(path, allow);
    };
    setup.countdownTickMilliseconds = tickMilliseconds;
    setup.ownProcessId = ownProcessId;
    prompts = std::make_unique<QueryPrompts>(link, rules, player, &recent, std::move(setup));
  }
  QString Folder() const { return folder.path() + "/"; }
  QStringList Answered() const { return ReportLines(Folder(), QStringLiteral("reporta")); }
  QStringList Logged() const { return ReportLines(Folder(), QStringLiteral("report")); }

  TestDaemon daemon;
  DriverLink link;
  AppRuleList rules;
  FakeSoundPlayer player;
  RecentEvents recent;
  QTemporaryDir folder;
  int level;
  bool alarm = false;
  std::vector<std::pair<std::string, bool>> added;
  std::unique_ptr<QueryPrompts> prompts;  // last: stopped before what it uses goes
};

}  // namespace kest::testing
