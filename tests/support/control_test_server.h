// A stand-in for the daemon's control socket: a SOCK_SEQPACKET listener in a fresh temporary
// folder, served from a thread, one connection at a time. By default it answers with the
// daemon's own logic; tests that need a misbehaving daemon give it raw replies.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/logic/control_dispatch.h"
#include "driver/logic/driver_core.h"
#include "driver/logic/endpoint_table.h"
#include "tests/support/temp_folder.h"

namespace kest::testing {

using Bytes = std::vector<std::byte>;

// One request as it arrived, and what its header said.
struct ReceivedRequest {
  Bytes raw;
  std::uint32_t code = 0;
  std::uint32_t outputLength = 0;
  Bytes input;
};

// Given a request, the whole reply message to send back, or nothing to hang up.
using Responder = std::function<std::optional<Bytes>(const ReceivedRequest&)>;

// A reply framed as the daemon frames it: u32 bytes returned, then the bytes.
Bytes FrameReply(const Bytes& output);

// The daemon's own answer: DispatchControl on `core`, framed.
Responder DispatchTo(pylo::DriverCore& core);

class ControlTestServer {
 public:
  // Listens at `socketPath`, or in a fresh temporary folder of its own when none is given.
  explicit ControlTestServer(Responder responder, std::string socketPath = {});
  ~ControlTestServer();
  ControlTestServer(const ControlTestServer&) = delete;
  ControlTestServer& operator=(const ControlTestServer&) = delete;

  const std::string& SocketPath() const { return socketPath_; }

  // Hangs up and stops listening, as a daemon that has gone away.
  void Stop();

  std::vector<ReceivedRequest> Requests() const;
  std::size_t CountOf(std::uint32_t code) const;

 private:
  void Serve();
  bool ServeConnection(int connection);  // false once stopped
  bool WaitReadable(int fd);             // false once stopped

  Responder responder_;
  std::optional<TempFolder> folder_;  // none when the path was given
  std::string socketPath_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
};

// The socket layer as the endpoint table sees it, answered from maps.
class FakeTransport final : public pylo::Transport {
 public:
  std::optional<pylo::AddressInfo> QueryAddress(std::uint32_t key) override;
  std::optional<std::uint32_t> QueryState(std::uint32_t key) override;
  bool Abort(std::uint32_t key) override;

  std::mutex mutex;  // the server thread asks while the test reads
  std::map<std::uint32_t, pylo::AddressInfo> addresses;
  std::map<std::uint32_t, std::uint32_t> states;
  std::set<std::uint32_t> aborted;
};

}  // namespace kest::testing
