// A daemon for the monitor's tests: the real control logic behind a real socket, with an
// endpoint table the test fills and traffic it makes up.
#pragma once

#include <QApplication>
#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/link/driver_link.h"
#include "app/ui/program_looks.h"
#include "driver/logic/clock.h"
#include "driver/logic/control_dispatch.h"
#include "driver/logic/driver_core.h"
#include "tests/support/control_test_server.h"

namespace kest::testing {

// The application object the widgets need, offscreen unless told otherwise: made when there
// is none and ended with the guard, so that Qt tears down its fonts before the leak check.
class ApplicationGuard {
 public:
  ApplicationGuard();
  ~ApplicationGuard();
  ApplicationGuard(const ApplicationGuard&) = delete;
  ApplicationGuard& operator=(const ApplicationGuard&) = delete;

 private:
  std::unique_ptr<QApplication> owned_;
};

// Records carry addresses and ports in network order.
std::uint32_t Ip(int a, int b, int c, int d);
std::uint16_t Port(int hostPort);

// A process id no process has (above the kernel's largest).
inline constexpr std::uint32_t kMissingProcess = 0x7FFFFFF0;

struct EndpointFacts {
  std::uint32_t key = 0;
  const char* name = "";
  std::uint32_t processId = kMissingProcess;
  std::uint32_t transport = pylo::kTransportTcp;
  std::uint32_t state = 0;  // what the socket layer reports when listed
  std::uint32_t localAddress = 0;
  std::uint16_t localPort = 0;
  std::uint32_t remoteAddress = 0;
  std::uint16_t remotePort = 0;
  std::uint32_t bytesSent = 0;
  std::uint32_t bytesReceived = 0;
  bool tcpListener = false;  // kept by the daemon as a TCP address object
};

class FakeDaemon {
 public:
  FakeDaemon();

  // The table lists newest first: the last one added comes first.
  void Add(const EndpointFacts& endpoint);
  void Remove(std::uint32_t key);
  void SetBytes(std::uint32_t key, std::uint32_t sent, std::uint32_t received);
  // IPv4 frames through the daemon's counters.
  void Receive(std::uint32_t bytes);
  void Send(std::uint32_t bytes);

  // Make the daemon return nothing to these requests from now on.
  std::atomic<bool> failCounts{false};
  std::atomic<bool> failListing{false};
  // When not negative: how many more counts requests are answered before they fail.
  std::atomic<int> countsBeforeFailure{-1};

  // Called on the server's thread for each counts request.
  bool CountsFail();

  pylo::SteppingClock clock;
  FakeTransport transport;
  pylo::DriverCore core{clock, transport};
  ControlTestServer server;
  DriverLink link;
};

// Counts its lookups; every existing path gets a description and an icon.
class CountingLooks final : public ProgramLookSource {
 public:
  ProgramLook LookUp(const QString& path) override;
  std::map<QString, int> lookups;
};

}  // namespace kest::testing
