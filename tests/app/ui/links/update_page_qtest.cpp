// The update page against a real HTTPS server on 127.0.0.1 that trusts only a certificate
// authority the test made: files installed and replaced with backups, and every refusal
// changing no file.
#include <QDir>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/link/settings_store.h"
#include "app/tools/server_settings.h"
#include "app/tools/web_download.h"
#include "app/ui/pages/update_page.h"
#include "tests/app/tools/update_fixtures.h"
#include "tests/app/ui/links/https_fixture.h"

namespace kest {
namespace {

using testing::Md5;
using testing::OleDate;
using testing::Section;
using testing::Stamped;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The time stamped into kNewProgram is the one kNewStamp spells out, so the description's stamp
// and the served file agree. kOldProgram carries an earlier date.
const QByteArray kNewProgram = Stamped("new program", OleDate(QDate(2007, 5, 9), QTime(8, 5, 3)));
const QByteArray kOldProgram = Stamped("old program", OleDate(QDate(2006, 1, 2)));
constexpr char kNewStamp[] = "2007-05-09 08:05:03";
const QByteArray kTool = Stamped("a new tool", OleDate(QDate(2007, 1, 1)));

void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// An absent or unreadable file reads as "<missing>", so a QCOMPARE failure shows that plainly
// instead of as empty bytes.
QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class UpdatePageTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir certificates_;
  std::unique_ptr<QTemporaryDir> program_;
  std::unique_ptr<QTemporaryDir> site_;
  QString folder_;
  // The updatePacketRules callback reads this when a run asks for it, so a test can switch it
  // between runs of the same server.
  bool packetRules_ = false;
  // Collected through the note callback. Every refusal row requires at least one entry here.
  std::vector<std::string> notes_;

  // The description and files the server offers.
  void Offer(const std::string& description, const QMap<QString, QByteArray>& files = {}) {
    // The description is always update/fw/update.htm on the site. Each offered file sits beside it
    // under its key, which may itself contain folders.
    Write(site_->path() + "/update/fw/update.htm", QByteArray::fromStdString(description));
    for (auto file = files.begin(); file != files.end(); ++file)
      Write(site_->path() + "/update/fw/" + file.key(), file.value());
  }

  // The server as kest.ini names it, with the test's authority trusted beside the system's.
  ServerAccess Access(const QUrl& server) {
    // The access is built through the same path the program uses: a settings store naming the
    // server and the test's authority, then ReadServerSettings, then UpdateServerAccess. Only the
    // timeout is raised afterwards, to 10 s.
    MemorySettingsStore settings;
    settings.WriteString("", kUpdateServerName, server.toString().toStdString());
    settings.WriteString("", kServerCertificatesName,
                         (certificates_.path() + "/ca.pem").toStdString());
    ServerAccess access = UpdateServerAccess(ReadServerSettings(settings));
    access.timeoutMilliseconds = 10000;
    return access;
  }

  // Runs the page once against `server`; its messages.
  QStringList RunOnce(const ServerAccess& access, UpdatePage** shown = nullptr) {
    UpdatePageSetup setup;
    setup.programFolder = folder_.toStdString();
    setup.updatePacketRules = [this] { return packetRules_; };
    // The cancel flag belongs to the page and is passed through, so FetchFromServer can stop a
    // transfer if the page cancels.
    setup.fetch = [access](const std::string& path, const std::atomic<bool>& cancel) {
      return FetchFromServer(access, QString::fromStdString(path), &cancel);
    };
    setup.note = [this](const std::string& why) { notes_.push_back(why); };
    auto page = std::make_unique<UpdatePage>(std::move(setup));
    page->show();
    QSignalSpy ended(page.get(), &UpdatePage::runEnded);
    // The marker strings stand in for the messages, so a failure to start, a second run or a
    // timeout each fails the caller's QCOMPARE with a readable line.
    if (!page->StartUpdate()) return {"<not started>"};
    // A second click while the run goes starts nothing.
    if (page->StartUpdate()) return {"<two runs>"};
    if (!ended.wait(60000)) return {"<no end>"};
    // The progress is read before the page is destroyed at the end of this function. When shown is
    // given, ownership passes to the caller instead.
    lastProgress_ = page->Progress()->value();
    QStringList lines = page->Messages()->toPlainText().split('\n');
    if (shown != nullptr) *shown = page.release();
    return lines;
  }
  // Stays -1 until a run ends, then holds that run's final progress value.
  int lastProgress_ = -1;

 private slots:
  void initTestCase() {
    // Runs once. The certificates are shared by every test, and a failure here skips them all.
    if (!testing::MakeTestCertificates(certificates_.path()))
      QSKIP("openssl could not make the test certificates");
  }

  // Each test starts from an installed program, installed packet rules and a settings file in a
  // new folder. folder_ ends with "/" because every path below is joined to it directly.
  void init() {
    program_ = std::make_unique<QTemporaryDir>();
    site_ = std::make_unique<QTemporaryDir>();
    folder_ = program_->path() + "/";
    packetRules_ = false;
    notes_.clear();
    Write(folder_ + "kest", kOldProgram);
    Write(folder_ + "rulep.dat", "old packet rules");
    Write(folder_ + "kest.ini", "settings");
  }

  void replacesAndInstallsOverHttps() {
    testing::FolderServer server(site_->path(), certificates_.path() + "/server.pem",
                                 certificates_.path() + "/server.key");
    QVERIFY(server.Running());
    // kest.000 cannot be deleted (a folder): the backup becomes kest.001.
    QDir().mkpath(folder_ + "kest.000/inside");
    // There are three sections: the program with a full date-time stamp, a new tool with a date,
    // and the packet rules with no stamp. The packet rules are served as rulep.dat.htm and
    // installed as rulep.dat.
    Offer(Section("kest.htm", kNewStamp, Md5(kNewProgram)) +
              Section("tool", "2007-01-01", Md5(kTool)) +
              Section("rulep.dat.htm", "", Md5("new packet rules")) + "[end]\r\n",
          {{"kest.htm", kNewProgram}, {"tool", kTool}, {"rulep.dat.htm", "new packet rules"}});

    const QStringList lines = RunOnce(Access(server.Url()));
    QCOMPARE(lines, (QStringList{Q("* 获取升级信息"), Q("* 比较文件"), Q("正在下载升级文件 kest"),
                                 Q("正在下载升级文件 tool"), Q("正在替换文件 kest"),
                                 Q("正在替换文件 tool"), Q("* 升级完成")}));
    QCOMPARE(lastProgress_, 100);  // 10 + 2 × 25 + 2 × 25, clamped
    QCOMPARE(Read(folder_ + "kest"), kNewProgram);
    QCOMPARE(Read(folder_ + "kest.001"), kOldProgram);
    QCOMPARE(Read(folder_ + "tool"), kTool);
    // tool did not exist before the run, so there is nothing to back up.
    QVERIFY(!QFile::exists(folder_ + "tool.000"));
    // The box is off: the installed packet rules stay.
    QCOMPARE(Read(folder_ + "rulep.dat"), QByteArray("old packet rules"));
    // Backups are made only in the program folder, never beside the server's description file.
    QVERIFY(!QFile::exists(site_->path() + "/update/fw/update.htm.000"));

    // Everything current now, but the packet rules once the box is on.
    packetRules_ = true;
    QCOMPARE(RunOnce(Access(server.Url())).last(), Q("* 升级完成"));
    QCOMPARE(Read(folder_ + "rulep.dat"), QByteArray("new packet rules"));
    QCOMPARE(Read(folder_ + "rulep.dat.000"), QByteArray("old packet rules"));
    // A third run finds nothing to replace and still ends with full progress.
    QCOMPARE(RunOnce(Access(server.Url())).last(), Q("* 已经是最新版本"));
    QCOMPARE(lastProgress_, 100);
  }

  // Each row gives the description served, the base name of the certificate and key, whether the
  // server uses TLS, the size cap, and the last message expected. The first four rows fail at the
  // download check. The last three fail at the network level: an unknown authority, no TLS at all,
  // or a 16-byte cap smaller than the description.
  void refusalsChangeNothing_data() {
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("https");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<QString>("message");
    const QByteArray good =
        QByteArray::fromStdString(Section("kest.htm", kNewStamp, Md5(kNewProgram)) + "[end]\r\n");
    QTest::newRow("digest mismatch")
        << QByteArray::fromStdString(Section("kest.htm", kNewStamp, Md5("other")) + "[end]\r\n")
        << "server" << true << qint64(1 << 20) << Q("! 下载升级文件出错");
    QTest::newRow("no checksum") << QByteArray::fromStdString(Section("kest.htm", kNewStamp, "") +
                                                              "[end]\r\n")
                                 << "server" << true << qint64(1 << 20) << Q("! 下载升级文件出错");
    QTest::newRow("parent folder")
        << QByteArray::fromStdString(Section("../kest.ini", "", Md5("evil")) + "[end]\r\n")
        << "server" << true << qint64(1 << 20) << Q("! 下载升级文件出错");
    QTest::newRow("sub folder") << QByteArray::fromStdString(Section("a/b", "", Md5("evil")) +
                                                             "[end]\r\n")
                                << "server" << true << qint64(1 << 20) << Q("! 下载升级文件出错");
    QTest::newRow("untrusted certificate")
        << good << "rogue" << true << qint64(1 << 20) << Q("* 网络访问失败");
    QTest::newRow("plain http") << good << "" << false << qint64(1 << 20) << Q("* 网络访问失败");
    QTest::newRow("over the size cap")
        << good << "server" << true << qint64(16) << Q("* 网络访问失败");
  }

  void refusalsChangeNothing() {
    QFETCH(QByteArray, description);
    QFETCH(QString, certificate);
    QFETCH(bool, https);
    QFETCH(qint64, cap);
    QFETCH(QString, message);
    Offer(description.toStdString(), {{"kest.htm", kNewProgram}});
    // These are the targets named by the "a/b" and "../kest.ini" rows. With them present on the
    // server, refusing them does not depend on the server returning 404.
    Write(site_->path() + "/update/fw/a/b", "evil");
    Write(site_->path() + "/update/kest.ini", "evil");
    // For the plain-HTTP row, certificate is empty and these paths are never used, because https
    // is false.
    const QString pem = certificates_.path() + "/" + certificate + ".pem";
    const QString key = certificates_.path() + "/" + certificate + ".key";
    testing::FolderServer server(site_->path(), https ? pem : QString(), https ? key : QString());
    QVERIFY(server.Running());
    ServerAccess access = Access(server.Url());
    // Most rows allow 1 << 20 = 1048576 bytes. The cap row allows only 16.
    access.maxBytes = cap;

    const QStringList lines = RunOnce(access);
    QCOMPARE(lines.last(), message);
    QCOMPARE(Read(folder_ + "kest"), kOldProgram);
    QCOMPARE(Read(folder_ + "kest.ini"), QByteArray("settings"));
    QCOMPARE(Read(folder_ + "rulep.dat"), QByteArray("old packet rules"));
    // Only the original three files and an update folder may remain: no backup, no partly written
    // download and nothing escaping from the "../" path.
    QCOMPARE(QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"kest", "kest.ini", "rulep.dat", "update"}));
    QVERIFY(!QFile::exists(folder_ + "update/kest.ini"));
    // A refusal must give a reason through the note callback, not only change the page's last
    // message.
    QVERIFY(!notes_.empty());
  }
};

}  // namespace kest

QTEST_MAIN(kest::UpdatePageTest)
#include "update_page_qtest.moc"
