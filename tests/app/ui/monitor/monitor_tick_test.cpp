// The monitor's tick through a real driver link to the daemon's own control logic: what each
// page shows, what is asked of the daemon, and what the connections list's commands send.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <map>
#include <mutex>
#include <ostream>
#include <set>

#include "app/ui/monitor/connections_view.h"
#include "app/ui/monitor/monitor_tick.h"
#include "app/ui/monitor/ports_view.h"
#include "app/ui/monitor/programs_view.h"
#include "app/ui/monitor/traffic_chart.h"
#include "app/ui/monitor/traffic_figures.h"
#include "tests/app/ui/monitor/monitor_fixture.h"

// Readable failure messages for Qt's texts.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
// The list printer joins the texts with " | ", so a failed column comparison shows each row's
// text.
[[maybe_unused]] static void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '[' << texts.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace kest {
namespace {

using testing::EndpointFacts;
using testing::Ip;
using testing::kMissingProcess;
using testing::Port;

// Literals with Chinese text are decoded as UTF-8.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Monitor builds every monitor part over one FakeDaemon link, in member order. The icon cache
// comes before the views that hold it, and the tick comes last because it takes pointers to the
// chart, the figures and the three lists. The ports and connections views share one SortColumn,
// which is how a header click on the ports list later reorders the connections.
struct Monitor {
  Monitor() {
    // The grid is drawn before any tick, so the first tick scrolls a prepared picture.
    chart.Prepare();
    // The process count on the status page comes from the processes field, so a test sets it
    // directly: 1234 shows as "1,234".
    tick.SetProcessCounter([this] { return processes; });
  }

  // Only top-level rows are read; the programs tree's children need Children.
  QStringList Column(const QTreeWidget& list, int column) const {
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i) texts << list.topLevelItem(i)->text(column);
    return texts;
  }
  static QStringList Children(const QTreeWidgetItem* node) {
    QStringList texts;
    // A null node gives an empty list, so a lookup that found nothing fails the comparison instead
    // of crashing.
    for (int i = 0; node && i < node->childCount(); ++i) texts << node->child(i)->text(0);
    return texts;
  }
  QTreeWidgetItem* Node(const QString& text) const {
    const auto found = programs.findItems(text, Qt::MatchExactly);
    // The result is null unless exactly one top-level row matches the text exactly.
    return found.size() == 1 ? found.front() : nullptr;
  }
  // The codes of the requests sent since the last call.
  std::vector<std::uint32_t> NewRequests() {
    const auto requests = daemon.server.Requests();
    std::vector<std::uint32_t> codes;
    // seenRequests marks where the last call stopped. Calling this and dropping the result only
    // moves that mark, as some tests do before the step they check.
    for (std::size_t i = seenRequests; i < requests.size(); ++i) codes.push_back(requests[i].code);
    seenRequests = requests.size();
    return codes;
  }

  testing::ApplicationGuard application;  // first: the widgets below need it
  testing::FakeDaemon daemon;
  testing::CountingLooks looks;
  IconCache icons{looks};
  SortColumn sortColumn;
  TrafficChart chart;
  TrafficFigures figures;
  ProgramsView programs{icons};
  PortsView ports{icons, sortColumn};
  ConnectionsView connections{daemon.link, sortColumn};
  MonitorTick tick{daemon.link, {&chart, &figures, &programs, &ports, &connections}};
  int processes = 0;
  std::size_t seenRequests = 0;
};

// A web server's listener-side connection endpoint with no peer yet, and one accepted peer.
void AddWebServer(testing::FakeDaemon& daemon) {
  // The listener has key 1, its state left at the default and no peer, so it shows as listening.
  // The peer has key 2, state 4, a remote side and byte counts of 1,000 sent and 2,000 received.
  // Both use kMissingProcess, so no program image can be read for them.
  EndpointFacts listener;
  listener.key = 1;
  listener.name = "nginx";
  listener.processId = kMissingProcess;
  listener.localAddress = Ip(0, 0, 0, 0);
  listener.localPort = Port(80);
  daemon.Add(listener);

  // The peer copies the listener's name, process and local port, then overrides the rest.
  EndpointFacts peer = listener;
  peer.key = 2;
  peer.state = 4;
  peer.localAddress = Ip(192, 168, 0, 2);
  peer.remoteAddress = Ip(10, 0, 0, 7);
  peer.remotePort = Port(51000);
  peer.bytesSent = 1000;
  peer.bytesReceived = 2000;
  daemon.Add(peer);
}

int CountPixels(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour;
  return count;
}

// Pixels of the first `width` columns of `after` that differ from `before` three to the right.
int ShiftedMismatches(const QImage& after, const QImage& before, int width) {
  int count = 0;
  // Each pixel in the first `width` columns is compared with the pixel three columns to its right
  // in `before`, which is the distance the chart scrolls in one tick.
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < width; ++x) count += after.pixel(x, y) != before.pixel(x + 3, y);
  return count;
}

TEST(MonitorTick, FirstTickShowsZeroSpeedsAndDrawsNoLine) {
  Monitor m;
  const QImage prepared = m.chart.Picture().copy();
  m.daemon.Receive(500000);
  m.daemon.Send(70000);
  m.tick.Tick(kStatusPage);

  // The speeds are zero on the first tick although 500,000 bytes came in, because there is no
  // earlier record to subtract from.
  EXPECT_EQ(m.tick.TickCount(), 1u);
  for (int row : {kTcpRow, kUdpRow, kTotalRow})
    EXPECT_EQ(m.figures.CellText(row, kSpeedColumn), Q("0"));
  // Only scrolled: the whole width moved left by three, the uncovered edge drawn as grid
  // where it now falls (the line of x = 324 is at 321, none in the last three columns).
  const QImage& after = m.chart.Picture();
  // Apart from the three uncovered columns, the picture is exactly the prepared one moved left.
  EXPECT_EQ(ShiftedMismatches(after, prepared, TrafficChart::kWidth - 3), 0);
  for (int x = TrafficChart::kWidth - 3; x < TrafficChart::kWidth; ++x) {
    EXPECT_EQ(after.pixelColor(x, 5), QColor(Qt::black));
    EXPECT_EQ(after.pixelColor(x, 12), TrafficChart::kGridColour);
  }
  // No line colour appears anywhere, yet the grid is still there.
  EXPECT_EQ(CountPixels(after, TrafficChart::kLineColour), 0);
  EXPECT_GT(CountPixels(after, TrafficChart::kGridColour), 0);
}

TEST(MonitorTick, SecondTickShowsSpeedsAndPlotsReceivedBytes) {
  Monitor m;
  m.tick.Tick(kStatusPage);
  const QImage before = m.chart.Picture().copy();
  m.daemon.Receive(100000);  // 50 pixels at 2000 bytes a pixel
  m.daemon.Send(30000);
  m.tick.Tick(kStatusPage);

  // The TCP speed is the received delta and the UDP speed the sent delta, so 100,000 + 30,000
  // makes the total 130,000.
  EXPECT_EQ(m.figures.CellText(kTcpRow, kSpeedColumn), Q("100,000"));
  EXPECT_EQ(m.figures.CellText(kUdpRow, kSpeedColumn), Q("30,000"));
  EXPECT_EQ(m.figures.CellText(kTotalRow, kSpeedColumn), Q("130,000"));
  EXPECT_EQ(m.figures.CellText(kTotalRow, kReceivedColumn), Q("100,000"));

  const QImage& after = m.chart.Picture();
  const int right = TrafficChart::kWidth - 4;
  // 100,000 bytes at 2,000 a pixel is 50 pixels, so the point sits at y = 73 - 50 = 23 in column W
  // - 4.
  const int y = TrafficChart::kHeight - 50;
  EXPECT_EQ(after.pixelColor(right, y), TrafficChart::kLineColour);
  EXPECT_EQ(after.pixelColor(right, y - 1), TrafficChart::kLineColour);
  EXPECT_NE(after.pixelColor(right, y + 1), TrafficChart::kLineColour);
  // Nothing left of column W - 7 has line colour: the new segment stays within columns W - 7 to W
  // - 4.
  EXPECT_EQ(CountPixels(after.copy(0, 0, TrafficChart::kWidth - 7, TrafficChart::kHeight),
                        TrafficChart::kLineColour),
            0);
  // The tick count before this tick was 1, not a multiple of four: the strip stopped one
  // short of the edge, so column W-5 holds what W-2 held; the line only covers W-7 to W-4.
  EXPECT_EQ(ShiftedMismatches(after, before, TrafficChart::kWidth - 7), 0);
  EXPECT_EQ(after.pixel(TrafficChart::kWidth - 5, 30), before.pixel(TrafficChart::kWidth - 2, 30));
}

TEST(MonitorTick, SpeedPastTwoToTheThirtyFirstShowsNegative) {
  Monitor m;
  m.tick.Tick(kStatusPage);
  m.daemon.Receive(3000000000u);  // low 32 bits read as signed: -1,294,967,296
  m.tick.Tick(kStatusPage);
  // The speed cell shows the signed reading, while the cumulative received cell keeps the full
  // unsigned 3,000,000,000.
  EXPECT_EQ(m.figures.CellText(kTcpRow, kSpeedColumn), Q("-1,294,967,296"));
  EXPECT_EQ(m.figures.CellText(kTotalRow, kReceivedColumn), Q("3,000,000,000"));
}

TEST(MonitorTick, StatusPageShowsCountsPacketsAndFixedTexts) {
  Monitor m;
  AddWebServer(m.daemon);
  EndpointFacts dns;
  dns.key = 9;
  dns.name = "named";
  dns.transport = pylo::kTransportUdp;
  dns.localPort = Port(53);
  m.daemon.Add(dns);
  // The counters are set on the daemon core directly; the tick reads them back through the link's
  // traffic request.
  m.daemon.core.counters.totalPassed = 1234567;
  m.daemon.core.counters.totalBlocked = 42;
  m.daemon.core.counters.tcpBytesSent = 5000;
  m.daemon.core.counters.udpBytesReceived = 6000;
  m.processes = 1234;
  m.tick.Tick(kStatusPage);

  // TCP counts both web server endpoints and UDP counts the one DNS endpoint; the total is their
  // sum.
  EXPECT_EQ(m.figures.CellText(kTcpRow, kCountColumn), Q("2"));
  EXPECT_EQ(m.figures.CellText(kUdpRow, kCountColumn), Q("1"));
  EXPECT_EQ(m.figures.CellText(kTotalRow, kCountColumn), Q("3"));
  EXPECT_EQ(m.figures.CellText(kTcpRow, kSentColumn), Q("5,000"));
  EXPECT_EQ(m.figures.CellText(kUdpRow, kReceivedColumn), Q("6,000"));
  // A missing label yields "(missing)", so the failure names it instead of dereferencing null.
  const auto label = [&](const char* name) {
    const auto* found = m.figures.findChild<QLabel*>(QString::fromLatin1(name));
    return found ? found->text() : QStringLiteral("(missing)");
  };
  EXPECT_EQ(label("PassedValue"), Q("1,234,567"));
  EXPECT_EQ(label("BlockedValue"), Q("42"));
  EXPECT_EQ(label("ProcessValue"), Q("1,234"));
  EXPECT_EQ(label("VersionValue"), Q("0.9.1706.b"));
  EXPECT_EQ(label("PassedCaption"), Q("许可数据包:"));
  // "yyyy-mm-dd hh:mm:ss", or the date alone at midnight to the second.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d( \\d\\d:\\d\\d:\\d\\d)?$"))
                  .match(label("DateTimeLabel"))
                  .hasMatch());
  // The status page adds one more counts request after the tick's own counts and traffic requests.
  EXPECT_EQ(m.NewRequests(),
            (std::vector<std::uint32_t>{pylo::kIoctlGetCounts, pylo::kIoctlGetTraffic,
                                        pylo::kIoctlGetCounts}));
}

TEST(MonitorTick, FailedCountsRequestChangesNothing) {
  Monitor m;
  AddWebServer(m.daemon);
  m.daemon.failCounts = true;
  const QImage before = m.chart.Picture().copy();
  m.daemon.Receive(5000);
  m.tick.Tick(kProgramsPage);
  // The tick's first request fails, so the tick stops there: the count stays 0, the chart is
  // unchanged, no list is filled and no further request is sent.
  EXPECT_EQ(m.tick.TickCount(), 0u);
  EXPECT_TRUE(m.chart.Picture() == before);
  EXPECT_EQ(m.programs.topLevelItemCount(), 0);
  EXPECT_EQ(m.NewRequests(), std::vector<std::uint32_t>{pylo::kIoctlGetCounts});
}

TEST(MonitorTick, FailedSecondCountsKeepsOldCounts) {
  Monitor m;
  AddWebServer(m.daemon);
  m.tick.Tick(kStatusPage);
  EXPECT_EQ(m.figures.CellText(kTcpRow, kCountColumn), Q("2"));
  m.daemon.Remove(2);
  m.daemon.Receive(4000);
  m.daemon.countsBeforeFailure = 1;  // the tick's own request passes, the page's fails
  m.tick.Tick(kStatusPage);
  // The count cells keep the earlier "2" although key 2 is gone. The speed, which comes from the
  // tick's own successful request, shows the 4,000 new bytes.
  EXPECT_EQ(m.figures.CellText(kTcpRow, kCountColumn), Q("2"));
  EXPECT_EQ(m.figures.CellText(kTcpRow, kSpeedColumn), Q("4,000"));  // the rest of the page is new
  // -1 stops the failures, so the next page request passes and the count drops to the one endpoint
  // left.
  m.daemon.countsBeforeFailure = -1;
  m.tick.Tick(kStatusPage);
  EXPECT_EQ(m.figures.CellText(kTcpRow, kCountColumn), Q("1"));
}

TEST(MonitorTick, OnlyThePageOnViewIsRefreshed) {
  Monitor m;
  AddWebServer(m.daemon);
  m.tick.Tick(kPortsPage);
  // The listener and the peer share local port 80, so the ports list has a single row.
  EXPECT_EQ(m.ports.topLevelItemCount(), 1);
  EXPECT_EQ(m.programs.topLevelItemCount(), 0);
  EXPECT_EQ(m.connections.topLevelItemCount(), 0);
  // The status figures are not refreshed while another page is on view, so the count stays "0".
  EXPECT_EQ(m.figures.CellText(kTcpRow, kCountColumn), Q("0"));
  // Only a list page adds the ListAll request, after the tick's counts and traffic requests and
  // the page's own counts request.
  EXPECT_EQ(m.NewRequests(),
            (std::vector<std::uint32_t>{pylo::kIoctlGetCounts, pylo::kIoctlGetTraffic,
                                        pylo::kIoctlGetCounts, pylo::kIoctlListAll}));

  m.daemon.Remove(1);
  m.daemon.Remove(2);
  m.tick.Tick(kConnectionsPage);
  EXPECT_EQ(m.ports.topLevelItemCount(), 1);  // a page not on view keeps its last state

  m.tick.Tick(3);  // a page without a monitor view: counts and traffic only, chart drawn
  // TickCount rises on every tick that gets its counts, whatever the page.
  EXPECT_EQ(m.tick.TickCount(), 3u);
  m.NewRequests();
  m.tick.Tick(3);
  EXPECT_EQ(m.NewRequests(),
            (std::vector<std::uint32_t>{pylo::kIoctlGetCounts, pylo::kIoctlGetTraffic}));

  int shares = 0;
  // The shares hook runs only when the shares page is on view.
  m.tick.SetSharesRefresh([&] { ++shares; });
  m.tick.Tick(kProgramsPage);
  EXPECT_EQ(shares, 0);
  m.tick.Tick(kSharesPage);
  EXPECT_EQ(shares, 1);
}

TEST(MonitorTick, ListenerInTreeWithoutTrafficAndNotAConnection) {
  Monitor m;
  AddWebServer(m.daemon);
  m.tick.Tick(kProgramsPage);
  // The node text is the program's description, empty here, followed by the name and process id in
  // parentheses.
  const QString node = Q("(nginx ") + QString::number(kMissingProcess) + ')';
  EXPECT_EQ(m.Column(m.programs, 0), QStringList{node});
  // The listener comes first and has no traffic text. The peer's text carries the local address,
  // "<->", the remote side and its byte counts.
  EXPECT_EQ(Monitor::Children(m.Node(node)),
            (QStringList{Q("侦听 0.0.0.0:http(80)"),
                         Q("连接 192.168.0.2:http(80)<->10.0.0.7:51000 发送 1,000 接收 2,000")}));

  m.tick.Tick(kConnectionsPage);
  // Only the peer appears in the connections list; the listener has no row there.
  EXPECT_EQ(m.Column(m.connections, kLocalColumn), QStringList{Q("192.168.0.2:http(80)")});
  EXPECT_EQ(m.Column(m.connections, kRemoteColumn), QStringList{Q("10.0.0.7:51000")});
  EXPECT_EQ(m.Column(m.connections, kConnectionProcessColumn),
            QStringList{Q("nginx (") + QString::number(kMissingProcess) + ')'});
  EXPECT_EQ(m.Column(m.connections, kTrafficColumn), QStringList{Q(" 发送 1,000 接收 2,000")});
  // RowKey gives back the row's daemon key, 2 for the peer; this is the key an abort sends.
  EXPECT_EQ(ConnectionsView::RowKey(m.connections.topLevelItem(0)),
            std::optional<std::uint32_t>(2));
}

// As the daemon has them: a listening port is a TCP address object the plain listing leaves
// out, and the socket layer reports its state as listening.
TEST(MonitorTick, DaemonListenersShowAsListeningPorts) {
  Monitor m;
  EndpointFacts listener;
  listener.key = 40;
  listener.name = "sshd";
  listener.tcpListener = true;
  listener.state = 1;  // listening
  listener.localPort = Port(2222);
  m.daemon.Add(listener);
  AddWebServer(m.daemon);

  m.tick.Tick(kProgramsPage);
  const QString node = Q("(sshd ") + QString::number(kMissingProcess) + ')';
  // The listener appears in the tree with the all-zero local address and port 2222, which has no
  // service name.
  EXPECT_EQ(Monitor::Children(m.Node(node)), QStringList{Q("侦听 0.0.0.0:2222")});
  m.tick.Tick(kPortsPage);
  EXPECT_TRUE(m.Column(m.ports, kPortsPortColumn).contains(Q("2222")));
  m.tick.Tick(kConnectionsPage);
  // The listener is left out of the connections list; only the web server's peer is there.
  EXPECT_EQ(m.Column(m.connections, kLocalColumn), QStringList{Q("192.168.0.2:http(80)")});
}

TEST(MonitorTick, ListingGrowsToHoldTheListeners) {
  Monitor m;
  // More listeners than the listing's spare room, and nothing the counts count.
  for (std::uint32_t i = 0; i < 15; ++i) {
    EndpointFacts listener;
    listener.key = 100 + i;
    listener.name = "server";
    listener.tcpListener = true;
    listener.state = 1;
    listener.localPort = Port(static_cast<int>(3000 + i));
    m.daemon.Add(listener);
  }
  m.tick.Tick(kPortsPage);
  // The first tick's listing holds only kListingRoom entries; the next tick's listing has room for
  // all fifteen.
  EXPECT_EQ(m.ports.topLevelItemCount(), int{MonitorTick::kListingRoom});
  m.tick.Tick(kPortsPage);
  EXPECT_EQ(m.ports.topLevelItemCount(), 15);
}

TEST(MonitorTick, UnreadableImageKeysByNameAndRepeatsProcessText) {
  Monitor m;
  EndpointFacts system;
  system.key = 5;
  system.name = "System";
  system.processId = kMissingProcess;
  system.transport = pylo::kTransportUdp;
  system.localPort = Port(137);
  m.daemon.Add(system);
  m.tick.Tick(kProgramsPage);
  const QString node = Q("(System ") + QString::number(kMissingProcess) + ')';
  EXPECT_EQ(m.Column(m.programs, 0), QStringList{node});
  EXPECT_TRUE(m.Node(node)->icon(0).isNull());
  // Without a readable image, the process name is the key for the look lookup, and it is asked for
  // once.
  EXPECT_EQ(m.looks.lookups.count(Q("System")), 1u);  // the name is the cache key

  m.tick.Tick(kPortsPage);
  const QString process = Q("System (") + QString::number(kMissingProcess) + ')';
  EXPECT_EQ(m.Column(m.ports, kPortsProcessColumn), QStringList{process});
  // With no file path to show, the path column repeats the process text.
  EXPECT_EQ(m.Column(m.ports, kPortsPathColumn), QStringList{process});
  EXPECT_EQ(m.Column(m.ports, kPortsPortColumn), QStringList{Q("137(nbname)")});
}

TEST(MonitorTick, ReadableImageIsLookedUpOncePerRun) {
  Monitor m;
  // The test's own pid makes the image readable; its path is the target of the /proc/self/exe
  // link.
  const auto self = static_cast<std::uint32_t>(::getpid());
  const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  EndpointFacts first;
  first.key = 1;
  first.name = "tester";
  first.processId = self;
  first.transport = pylo::kTransportUdp;
  first.localPort = Port(5353);
  m.daemon.Add(first);
  EndpointFacts second = first;
  second.key = 2;
  second.localPort = Port(5354);
  m.daemon.Add(second);

  m.tick.Tick(kProgramsPage);
  m.tick.Tick(kProgramsPage);
  const QString node = Q("Described(tester ") + QString::number(self) + ')';
  EXPECT_EQ(m.Column(m.programs, 0), QStringList{node});
  EXPECT_TRUE(!m.Node(node)->icon(0).isNull());
  // Two endpoints over two ticks still cost one lookup of the path, because the icon cache keeps
  // the result.
  EXPECT_EQ(m.looks.lookups, (std::map<QString, int>{{path, 1}}));

  m.tick.Tick(kPortsPage);
  // Each of the two ports rows, 5353 and 5354, shows the program's path.
  EXPECT_EQ(m.Column(m.ports, kPortsPathColumn), (QStringList{path, path}));
}

TEST(MonitorTick, ChangedByteCountIsReAddedFirst) {
  Monitor m;
  AddWebServer(m.daemon);
  EndpointFacts other;
  other.key = 3;
  other.name = "nginx";
  other.state = 4;
  other.localAddress = Ip(192, 168, 0, 2);
  other.localPort = Port(80);
  other.remoteAddress = Ip(10, 0, 0, 8);
  other.remotePort = Port(52000);
  m.daemon.Add(other);  // listed first, so inserted first and pushed down by the later ones
  m.tick.Tick(kProgramsPage);
  const QString node = Q("(nginx ") + QString::number(kMissingProcess) + ')';
  const QString peer = Q("连接 192.168.0.2:http(80)<->10.0.0.7:51000");
  const QString otherPeer = Q("连接 192.168.0.2:http(80)<->10.0.0.8:52000 发送 0 接收 0");
  EXPECT_EQ(
      Monitor::Children(m.Node(node)),
      (QStringList{Q("侦听 0.0.0.0:http(80)"), peer + Q(" 发送 1,000 接收 2,000"), otherPeer}));

  const QTreeWidgetItem* keptItem = m.Node(node)->child(2);
  // Key 2's sent count changes, so its child is removed and added again at the top, above the
  // listener; the other children keep their items and places.
  m.daemon.SetBytes(2, 1500, 2000);
  m.tick.Tick(kProgramsPage);
  EXPECT_EQ(Monitor::Children(m.Node(node)), (QStringList{peer + Q(" 发送 1,500 接收 2,000"),
                                                          Q("侦听 0.0.0.0:http(80)"), otherPeer}));
  EXPECT_EQ(m.Node(node)->child(2), keptItem);  // an unchanged child is kept, not rebuilt
}

TEST(MonitorTick, SharedPortIsOnePortsRow) {
  Monitor m;
  EndpointFacts tcp;
  tcp.key = 1;
  tcp.name = "named";
  tcp.state = 4;
  tcp.localPort = Port(53);
  tcp.remoteAddress = Ip(10, 0, 0, 9);
  tcp.remotePort = Port(40000);
  m.daemon.Add(tcp);
  EndpointFacts udp;
  udp.key = 2;
  udp.name = "dnsmasq";
  udp.transport = pylo::kTransportUdp;
  udp.localPort = Port(53);
  m.daemon.Add(udp);  // newest: listed first, so its row stands for the port
  m.tick.Tick(kPortsPage);
  // TCP and UDP on port 53 make one row. The newest endpoint names the process, and the type
  // column stays blank.
  EXPECT_EQ(m.Column(m.ports, kPortsPortColumn), QStringList{Q("53(dns)")});
  EXPECT_EQ(m.Column(m.ports, kPortsProcessColumn),
            QStringList{Q("dnsmasq (") + QString::number(kMissingProcess) + ')'});
  EXPECT_EQ(m.ports.topLevelItem(0)->text(kPortsTypeColumn), QString());

  m.daemon.Remove(2);
  m.tick.Tick(kPortsPage);
  EXPECT_EQ(m.Column(m.ports, kPortsProcessColumn),
            QStringList{Q("dnsmasq (") + QString::number(kMissingProcess) +
                        ')'});  // the row stays while any endpoint holds the port
}

TEST(MonitorTick, PortsSortNumericallyByPortColumn) {
  Monitor m;
  std::uint32_t key = 1;
  for (int port : {8080, 80, 1025, 443, 53, 7}) {
    EndpointFacts endpoint;
    endpoint.key = key++;
    endpoint.name = "srv";
    endpoint.transport = port == 7 ? pylo::kTransportTcp : pylo::kTransportUdp;
    endpoint.localPort = Port(port);
    m.daemon.Add(endpoint);
  }
  m.tick.Tick(kPortsPage);
  // Rows come in listing order and stay so until a click.
  EXPECT_EQ(m.Column(m.ports, kPortsPortColumn),
            (QStringList{Q("7(echo)"), Q("53(dns)"), Q("443(ssl)"), Q("1025(nbt)"), Q("80(http)"),
                         Q("8080")}));
  // The sort compares zero-padded numbers, "0000080" before "0000443", so 80 comes before 443,
  // which a plain text comparison of "443(ssl)" and "80(http)" would not give.
  emit m.ports.header()->sectionClicked(kPortsPortColumn);
  EXPECT_EQ(m.Column(m.ports, kPortsPortColumn),
            (QStringList{Q("7(echo)"), Q("53(dns)"), Q("80(http)"), Q("443(ssl)"), Q("1025(nbt)"),
                         Q("8080")}));
  emit m.ports.header()->sectionClicked(kPortsTypeColumn);
  EXPECT_EQ(m.ports.topLevelItem(0)->text(kPortsPortColumn),
            Q("7(echo)"));  // TCP (image 11) before the others (image 12)

  EndpointFacts later;
  later.key = key++;
  later.name = "srv";
  later.transport = pylo::kTransportUdp;
  later.localPort = Port(1);
  m.daemon.Add(later);
  m.tick.Tick(kPortsPage);
  EXPECT_EQ(m.ports.topLevelItem(m.ports.topLevelItemCount() - 1)->text(kPortsPortColumn),
            Q("1"));  // a refresh does not sort the ports list
}

TEST(MonitorTick, ColumnClickOnEitherListSortsConnections) {
  Monitor m;
  const struct {
    std::uint32_t key;
    const char* name;
    int localPort;
  } kConnections[] = {{1, "bravo", 3000}, {2, "alpha", 4000}, {3, "Charlie", 2000}};
  for (const auto& c : kConnections) {
    EndpointFacts endpoint;
    endpoint.key = c.key;
    endpoint.name = c.name;
    endpoint.processId = 10;
    endpoint.state = 4;
    endpoint.localAddress = Ip(10, 0, 0, 1);
    endpoint.localPort = Port(c.localPort);
    endpoint.remoteAddress = Ip(10, 0, 0, 2);
    endpoint.remotePort = Port(9999);
    m.daemon.Add(endpoint);
  }
  m.tick.Tick(kConnectionsPage);
  EXPECT_EQ(m.Column(m.connections, kConnectionProcessColumn),
            (QStringList{Q("Charlie (10)"), Q("bravo (10)"),
                         Q("alpha (10)")}));  // kept sorted by the local address text at start

  // The click on the ports list only changes the shared sort column; the connections list applies
  // it at its next refresh.
  emit m.ports.header()->sectionClicked(kPortsProcessColumn);
  EXPECT_EQ(m.sortColumn.column, int{kPortsProcessColumn});
  m.tick.Tick(kConnectionsPage);
  EXPECT_EQ(m.Column(m.connections, kConnectionProcessColumn),
            (QStringList{
                Q("alpha (10)"), Q("bravo (10)"),
                Q("Charlie (10)")}));  // case-insensitive, by the column clicked on the ports list

  emit m.connections.header()->sectionClicked(kLocalColumn);
  EXPECT_EQ(m.sortColumn.column, int{kLocalColumn});
  EXPECT_EQ(m.connections.topLevelItem(0)->text(kConnectionProcessColumn), Q("Charlie (10)"));
}

TEST(MonitorTick, FailedListingRemovesTheRows) {
  Monitor m;
  AddWebServer(m.daemon);
  for (int page : {kProgramsPage, kPortsPage, kConnectionsPage}) m.tick.Tick(page);
  EXPECT_TRUE(m.programs.topLevelItemCount() == 1 && m.ports.topLevelItemCount() == 1 &&
              m.connections.topLevelItemCount() == 1);
  m.daemon.failListing = true;
  m.tick.Tick(kPortsPage);
  // A failed listing empties the list on view.
  EXPECT_EQ(m.ports.topLevelItemCount(), 0);
  EXPECT_EQ(m.programs.topLevelItemCount(), 1);  // only the page on view
  m.tick.Tick(kProgramsPage);
  m.tick.Tick(kConnectionsPage);
  // Each list is emptied once it comes on view with the listing still failing.
  EXPECT_EQ(m.programs.topLevelItemCount(), 0);
  EXPECT_EQ(m.connections.topLevelItemCount(), 0);
}

TEST(MonitorTick, AbortSendsTheKeyOnlyOnOk) {
  Monitor m;
  AddWebServer(m.daemon);
  m.tick.Tick(kConnectionsPage);
  QStringList asked;
  bool answer = false;
  // The confirm hook stands in for the dialog: it records the question and caption and answers
  // with `answer`.
  m.connections.SetConfirm([&](const QString& text, const QString& caption) {
    asked << text << caption;
    return answer;
  });
  QAction* abort = m.connections.ContextMenu()->findChild<QAction*>(Q("AbortConnectionItem"));
  EXPECT_TRUE(abort);
  EXPECT_EQ(abort->text(), Q("断开该连接"));

  abort->trigger();  // nothing selected: nothing asked
  EXPECT_TRUE(asked.isEmpty());

  m.connections.setCurrentItem(m.connections.topLevelItem(0));
  abort->trigger();
  // With a row selected, the question and caption are shown; the answer is false here.
  EXPECT_EQ(asked, (QStringList{Q("真的要断开该连接吗？"), Q("断开连接")}));
  m.NewRequests();
  answer = true;
  abort->trigger();
  const auto requests = m.daemon.server.Requests();
  EXPECT_EQ(requests.back().code, std::uint32_t{pylo::kIoctlAbortConnection});
  // The key goes as four bytes, low byte first: key 2 is 02 00 00 00.
  EXPECT_EQ(requests.back().input,
            (testing::Bytes{std::byte{2}, std::byte{0}, std::byte{0}, std::byte{0}}));  // key 2
  EXPECT_EQ(m.NewRequests(),
            std::vector<std::uint32_t>{pylo::kIoctlAbortConnection});  // one request, only after OK
  // The lock guards the set that the daemon's transport fills when it handles an abort.
  std::lock_guard lock(m.daemon.transport.mutex);
  EXPECT_EQ(m.daemon.transport.aborted, std::set<std::uint32_t>{2});
}

// The lists refresh every second and replace a row whose byte counts changed: the user's
// choice must survive that, and "断开该连接" must cut the connection that was chosen.
TEST(MonitorTick, SelectionSurvivesRefreshesThatReplaceTheRow) {
  Monitor m;
  AddWebServer(m.daemon);
  const QString node = Q("(nginx ") + QString::number(kMissingProcess) + ')';
  const auto selectedText = [](const QTreeWidget& list, int column) {
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    // The text is taken only when exactly one row is selected; otherwise it is empty, so a lost
    // selection fails the check.
    return selected.size() == 1 ? selected.front()->text(column) : QString();
  };

  m.tick.Tick(kConnectionsPage);
  m.connections.setCurrentItem(m.connections.topLevelItem(0));
  m.tick.Tick(kPortsPage);
  // Column 1 of the ports list holds the port text.
  m.ports.setCurrentItem(m.ports.findItems(Q("80(http)"), Qt::MatchExactly, 1).value(0));
  ASSERT_EQ(selectedText(m.ports, 1), Q("80(http)"));
  m.tick.Tick(kProgramsPage);
  QTreeWidgetItem* peer = nullptr;
  for (int i = 0; i < m.Node(node)->childCount(); ++i)
    if (m.Node(node)->child(i)->text(0).startsWith(Q("连接 "))) peer = m.Node(node)->child(i);
  ASSERT_TRUE(peer);
  m.programs.setCurrentItem(peer);

  for (int tick = 1; tick <= 3; ++tick) {
    SCOPED_TRACE(tick);
    // Each pass changes key 2's sent count, so the expected traffic text reads 1,100, then 1,200,
    // then 1,300.
    m.daemon.SetBytes(2, 1000 + 100 * tick, 2000);  // the row of key 2 is rebuilt each time
    for (const int page : {kConnectionsPage, kPortsPage, kProgramsPage}) m.tick.Tick(page);
    EXPECT_EQ(selectedText(m.connections, kTrafficColumn),
              Q(" 发送 1,%1 接收 2,000").arg(100 * tick));
    // After each rebuild the selection stays on the row that carries the same key.
    EXPECT_EQ(ConnectionsView::RowKey(m.connections.selectedItems().value(0)), 2u);
    EXPECT_EQ(selectedText(m.ports, 1), Q("80(http)"));
    EXPECT_TRUE(selectedText(m.programs, 0).startsWith(Q("连接 192.168.0.2:http(80)<->")));
  }

  m.connections.SetConfirm([](const QString&, const QString&) { return true; });
  // The confirm answers yes, and the abort still reaches key 2 through the rebuilt row.
  m.connections.AbortSelected();
  {
    std::lock_guard lock(m.daemon.transport.mutex);
    EXPECT_EQ(m.daemon.transport.aborted, std::set<std::uint32_t>{2});
  }

  // The chosen connection is gone: nothing is selected, not some neighbour a command would
  // then act on.
  EndpointFacts other;
  other.key = 3;
  other.name = "nginx";
  other.state = 4;
  other.localAddress = Ip(192, 168, 0, 2);
  other.localPort = Port(80);
  other.remoteAddress = Ip(10, 0, 0, 8);
  other.remotePort = Port(52000);
  m.daemon.Add(other);
  m.tick.Tick(kConnectionsPage);
  m.daemon.Remove(2);
  m.tick.Tick(kConnectionsPage);
  EXPECT_EQ(m.connections.topLevelItemCount(), 1);
  // Key 3 was listed before key 2 went away: the remaining row is key 3, yet it is not selected.
  EXPECT_TRUE(m.connections.selectedItems().isEmpty());
}

// Addresses are shown whole: every column but the last is as wide as its content.
TEST(MonitorTick, ListColumnsFitTheirContent) {
  Monitor m;
  AddWebServer(m.daemon);
  m.tick.Tick(kConnectionsPage);
  m.tick.Tick(kPortsPage);
  for (QTreeWidget* list :
       {static_cast<QTreeWidget*>(&m.connections), static_cast<QTreeWidget*>(&m.ports)}) {
    SCOPED_TRACE(list->objectName().toStdString());
    list->resize(200, 100);  // narrower than the rows' texts
    list->show();
    // Events are processed so that the shown list lays out its columns before their widths are
    // read.
    QApplication::processEvents();
    // The last column is skipped; only the others must fit their text.
    for (int column = 0; column + 1 < list->columnCount(); ++column) {
      const QTreeWidgetItem* row = list->topLevelItem(0);
      EXPECT_GE(list->columnWidth(column), list->fontMetrics().horizontalAdvance(row->text(column)))
          << column;
    }
  }
}

TEST(MonitorTick, TraceHandsOnTheRemoteAddress) {
  Monitor m;
  AddWebServer(m.daemon);
  m.tick.Tick(kConnectionsPage);
  QStringList traced;
  m.connections.SetTraceHook([&](QString address) { traced << address; });
  QAction* trace = m.connections.ContextMenu()->findChild<QAction*>(Q("TraceHackerItem"));
  EXPECT_TRUE(trace);
  EXPECT_EQ(trace->text(), Q("追捕黑客"));
  trace->trigger();
  // With nothing selected, the hook is not called.
  EXPECT_TRUE(traced.isEmpty());
  m.connections.setCurrentItem(m.connections.topLevelItem(0));
  trace->trigger();
  // Only the remote address is handed on, without its port.
  EXPECT_EQ(traced, QStringList{Q("10.0.0.7")});
}

TEST(MonitorTick, EntriesWithoutStateAreSkipped) {
  Monitor m;
  EndpointFacts unplaced;
  unplaced.key = 4;
  unplaced.name = "ghost";
  unplaced.state = 0xFFFFFFFF;
  unplaced.localPort = Port(6000);
  unplaced.remoteAddress = Ip(10, 0, 0, 3);
  unplaced.remotePort = Port(22);
  m.daemon.Add(unplaced);
  for (int page : {kProgramsPage, kPortsPage, kConnectionsPage}) m.tick.Tick(page);
  // An entry whose state is 0xFFFFFFFF appears in none of the three lists.
  EXPECT_EQ(m.programs.topLevelItemCount(), 0);
  EXPECT_EQ(m.ports.topLevelItemCount(), 0);
  EXPECT_EQ(m.connections.topLevelItemCount(), 0);
}

TEST(MonitorTick, TickInsideATickDoesNothing) {
  Monitor m;
  int inner = 0;
  m.tick.SetProcessCounter([&] {
    m.tick.Tick(kStatusPage);  // as a timer event handled inside a tick would
    ++inner;
    return 0;
  });
  m.tick.Tick(kStatusPage);
  // The inner call returns at once: the counter ran once and the tick count is 1, not 2.
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(m.tick.TickCount(), 1u);
  m.tick.Tick(kStatusPage);
  EXPECT_EQ(m.tick.TickCount(), 2u);  // the flag is cleared when the tick ends
}

}  // namespace
}  // namespace kest
