// The kernel's word that a UDP socket is gone: sock_diag's destroy notifications for both
// families (an AF_INET6 socket may carry IPv4), read without waiting. Subscribing needs
// CAP_NET_ADMIN.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "driver/logic/byte_io.h"

namespace pylo {

// Hands over the cookie of every socket that one receive of notifications says is closed;
// stops at the first message that does not fit in what was received.
void ReadCloseNotices(ByteSpan received, const std::function<void(std::uint64_t cookie)>& closed);

class SocketCloseWatch {
 public:
  SocketCloseWatch();
  ~SocketCloseWatch();
  SocketCloseWatch(const SocketCloseWatch&) = delete;
  SocketCloseWatch& operator=(const SocketCloseWatch&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  // Hands over the cookie of every socket closed since the last call. False when some closes
  // went unreported (the notifications overflowed, or the watch could not be opened).
  bool Take(const std::function<void(std::uint64_t cookie)>& closed);

 private:
  std::mutex mutex_;
  int fd_ = -1;
};

}  // namespace pylo
