/*
 * Supplies the pieces the monitor's tests share: ApplicationGuard makes a QApplication only when
 * none exists, and FakeDaemon puts a real DriverCore behind a ControlTestServer and connects its
 * link while it is being built. Its request handler can answer counts or listing requests with an
 * empty reply before it hands the rest to the real dispatch. Add, Remove and SetBytes edit the
 * core's endpoint table, and Receive and Send pass made-up IPv4 frames through the core's
 * inspector. CountingLooks records every lookup and describes only paths that are files.
 */
#include "tests/app/ui/monitor/monitor_fixture.h"

#include <QFileInfo>
#include <QPixmap>
#include <array>

namespace kest::testing {
namespace {

// A frame's link header and the start of an IPv4 header; its length is given apart from it.
std::array<std::byte, 34> Ipv4Frame() {
  // 34 bytes are the 14-byte Ethernet header plus a 20-byte IPv4 header; byte 23 is 14 + 9, the
  // IPv4 protocol field, and every other byte stays zero.
  std::array<std::byte, 34> frame{};
  frame[12] = std::byte{0x08};  // EtherType 0x0800: IPv4
  frame[13] = std::byte{0x00};
  frame[14] = std::byte{0x45};  // version 4, 20-byte header
  frame[23] = std::byte{17};    // UDP
  return frame;
}

}  // namespace

ApplicationGuard::ApplicationGuard() {
  // An existing application is reused, so only the guard that made one owns it.
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static because the application keeps using argc and argv, so they must outlive it.
  static int argc = 1;
  static char name[] = "kest_ui_tests";
  static char* argv[] = {name, nullptr};
  owned_ = std::make_unique<QApplication>(argc, argv);
}

ApplicationGuard::~ApplicationGuard() = default;

std::uint32_t Ip(int a, int b, int c, int d) {
  // The first octet goes in the low byte: Ip(10,0,0,1) is 0x0100000A, which is network order on a
  // little-endian host.
  return static_cast<std::uint32_t>(a | b << 8 | c << 16 | d << 24);
}

// Swaps the two bytes: Port(80) is 0x5000.
std::uint16_t Port(int hostPort) { return __builtin_bswap16(static_cast<std::uint16_t>(hostPort)); }

FakeDaemon::FakeDaemon()
    : server([this, dispatch = DispatchTo(core)](const ReceivedRequest& request) {
        // Runs on the server's thread; counts requests, when CountsFail says so, and both listing
        // requests, while failListing is set, get an empty reply; all other requests reach the
        // real core.
        if ((request.code == pylo::kIoctlGetCounts && CountsFail()) ||
            (failListing &&
             (request.code == pylo::kIoctlListConnections || request.code == pylo::kIoctlListAll)))
          return std::optional<Bytes>(FrameReply({}));
        return dispatch(request);
      }) {
  link.Connect(server.SocketPath());
}

bool FakeDaemon::CountsFail() {
  // failCounts wins; otherwise -1 never fails, 0 always fails, and a positive count is lowered
  // once per request, so 2 answers two requests and fails from the third on.
  if (failCounts) return true;
  const int left = countsBeforeFailure;
  if (left < 0) return false;
  if (left == 0) return true;
  countsBeforeFailure = left - 1;
  return false;
}

void FakeDaemon::Add(const EndpointFacts& endpoint) {
  pylo::ConnectionEntry entry{};
  pylo::SetProcessName(entry, endpoint.name);
  entry.nameValid = 1;
  entry.key = endpoint.key;
  entry.processId = endpoint.processId;
  entry.transport = endpoint.transport;
  // Only a TCP endpoint that is not a listener is a connection entry; listeners and every UDP
  // endpoint are address entries.
  entry.isAddress = endpoint.transport == pylo::kTransportTcp && !endpoint.tcpListener ? 0 : 1;
  entry.remoteAddress = endpoint.remoteAddress;
  entry.remotePort = endpoint.remotePort;
  entry.bytesSent = endpoint.bytesSent;
  entry.bytesReceived = endpoint.bytesReceived;
  {
    // The local address and the state live in the transport, read when the table is listed, and
    // the lock keeps the server's thread from reading them half-written.
    std::lock_guard lock(transport.mutex);
    transport.addresses[endpoint.key] = {endpoint.localAddress, endpoint.localPort};
    transport.states[endpoint.key] = endpoint.state;
  }
  core.endpoints.AddEntry(entry);
}

void FakeDaemon::Remove(std::uint32_t key) { core.endpoints.RemoveEntry(key); }

void FakeDaemon::SetBytes(std::uint32_t key, std::uint32_t sent, std::uint32_t received) {
  // Overwrites both byte counts in place, leaving the rest of the entry as Add made it.
  core.endpoints.UpdateEntry(key, [&](pylo::ConnectionEntry& entry) {
    entry.bytesSent = sent;
    entry.bytesReceived = received;
  });
}

void FakeDaemon::Receive(std::uint32_t bytes) {
  // The same frame each time; only the byte count and the direction change.
  core.inspector.InspectFrame(Ipv4Frame(), bytes, pylo::PacketDirection::kReceived);
}

void FakeDaemon::Send(std::uint32_t bytes) {
  core.inspector.InspectFrame(Ipv4Frame(), bytes, pylo::PacketDirection::kSent);
}

ProgramLook CountingLooks::LookUp(const QString& path) {
  // Counted before the file check, so lookups of missing paths are counted too.
  ++lookups[path];
  if (!QFileInfo(path).isFile()) return {};
  QPixmap pixmap(8, 8);
  pixmap.fill(Qt::red);
  return {QStringLiteral("Described"), QIcon(pixmap)};
}

}  // namespace kest::testing
