// The desktop program's channel to the daemon's control socket: one request message, one
// reply message, in the daemon's framing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver/logic/byte_io.h"

namespace kest {

// A request is u32 code, u32 output length, then the input; a reply is u32 bytes returned,
// then that many bytes. Little-endian throughout.
inline constexpr std::size_t kRequestHeaderSize = 8;
inline constexpr std::size_t kReplyHeaderSize = 4;
// The most a reply may carry, whatever output length a caller names.
inline constexpr std::size_t kMaxReplySize = 16 * 1024 * 1024;

class ControlChannel {
 public:
  virtual ~ControlChannel() = default;

  virtual bool Connect(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Sends one request and waits for its reply. Returns the output bytes (possibly none), or
  // nothing when the call failed or its reply could not be trusted.
  virtual std::optional<std::vector<std::byte>> Call(std::uint32_t code, pylo::ByteSpan input,
                                                     std::uint32_t outputLength) = 0;
};

// The output bytes of a reply message, or nothing when the message is shorter than its count,
// its count disagrees with its length, or it returns more than `outputLength`.
std::optional<std::vector<std::byte>> ParseReply(pylo::ByteSpan message,
                                                 std::uint32_t outputLength);

// Over a Unix SOCK_SEQPACKET socket. Calls from several threads are made one at a time, so
// their messages never interleave. A dead peer or a reply out of protocol closes the channel:
// the replies after it could no longer be matched to their requests.
class UnixControlChannel final : public ControlChannel {
 public:
  UnixControlChannel() = default;
  ~UnixControlChannel() override;
  UnixControlChannel(const UnixControlChannel&) = delete;
  UnixControlChannel& operator=(const UnixControlChannel&) = delete;

  // Closes any earlier connection first.
  bool Connect(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override { return open_.load(std::memory_order_acquire); }

  std::optional<std::vector<std::byte>> Call(std::uint32_t code, pylo::ByteSpan input,
                                             std::uint32_t outputLength) override;

 private:
  bool Send(std::uint32_t code, pylo::ByteSpan input, std::uint32_t outputLength);
  std::optional<std::vector<std::byte>> Receive(std::uint32_t outputLength);
  void CloseLocked();

  std::mutex mutex_;  // one call at a time; guards fd_
  int fd_ = -1;
  std::atomic<bool> open_{false};
};

}  // namespace kest
