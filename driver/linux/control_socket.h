// The daemon's control channel: a Unix SOCK_SEQPACKET socket, one request per message
// (u32 code, u32 output length, input bytes) answered by one message (u32 bytes returned,
// the bytes). Only root and members of one group may talk to it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/logic/byte_io.h"
#include "driver/logic/driver_core.h"

namespace pylo {

struct ControlSocketOptions {
  std::string path = "/run/pylo_slot";
  std::optional<gid_t> group;  // none: root only
};

// The answer to one request message as it came off the socket: the reply message, or nothing
// when the message is too short to be a request (the client is then dropped).
std::optional<std::vector<std::byte>> AnswerControlMessage(DriverCore& core, ByteSpan request);

// Whether a peer with these credentials may use the channel.
bool PeerAllowed(uid_t uid, gid_t gid, std::optional<gid_t> group);

class ControlSocketServer {
 public:
  static constexpr std::size_t kMaxRequest = 64u << 20;  // far above the largest rule upload

  ControlSocketServer(DriverCore& core, ControlSocketOptions options);
  ~ControlSocketServer();
  ControlSocketServer(const ControlSocketServer&) = delete;
  ControlSocketServer& operator=(const ControlSocketServer&) = delete;

  // Binds the socket (replacing a stale file), restricts it to 0660 and the group, and starts
  // serving on a thread of its own. False, with the reason logged, when it cannot.
  bool Start();
  // Stops serving, closes every connection and removes the socket file.
  void Stop();

 private:
  void Serve();
  void Accept();
  // False when the client is to be dropped.
  bool Answer(int client);

  DriverCore& core_;
  ControlSocketOptions options_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a pipe that ends the serving loop
  std::vector<int> clients_;
  std::thread thread_;
};

}  // namespace pylo
