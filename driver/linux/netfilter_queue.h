// One netfilter queue: packets that the hook's iptables rules queue come here, and every one
// of them leaves with exactly one verdict.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "driver/logic/byte_io.h"

struct mnl_socket;
struct nlmsghdr;

namespace pylo {

struct QueuedPacket {
  std::uint32_t id = 0;
  std::uint16_t protocol = 0;  // EtherType, host order: 0x0800 IPv4, 0x86DD IPv6
  std::uint8_t hook = 0;       // NF_INET_LOCAL_IN or NF_INET_LOCAL_OUT
  std::uint32_t inInterface = 0;
  std::uint32_t outInterface = 0;
  ByteSpan headers;          // the first bytes of the packet, from its IP header on
  std::uint32_t length = 0;  // the whole packet's length
};

// Zero bytes kept after what one receive brought. The last message's length need not be a
// multiple of four, and libmnl reads its attributes up to the next multiple: there it must
// find bytes of the buffer, and zeros, which end the attributes.
inline constexpr std::size_t kReceivePadding = 4;

// How many bytes at the start of one receive are whole netlink messages, each length checked
// against what came. libmnl takes a length past 2 GiB for a negative one and would walk off
// the buffer; only these bytes go to it.
std::size_t WholeMessagesLength(ByteSpan bytes);

// The packet one queue message carries, its attributes checked for size; nothing when the
// message has no packet header. The headers point into the message.
std::optional<QueuedPacket> ReadQueuedPacket(const nlmsghdr* message);

enum class Verdict { kAccept, kDrop, kHold };

// How the queue is set up. The daemon always uses the defaults; the benchmark turns each one
// off to show what it brings.
struct QueueTuning {
  bool gso = true;            // take GSO packets whole instead of having them segmented
  bool batchVerdicts = true;  // one verdict message for a run of accepted packets
  bool largeBuffer = true;    // a 16 MiB socket buffer absorbs bursts instead of failing open
  bool headersOnly = true;    // copy 128 bytes of each packet rather than all of it
  bool failOpen = true;       // a packet the queue cannot take passes; else it is dropped
  // How long the reader keeps looking for the next packet before it sleeps (see QueueSpin).
  std::chrono::microseconds spin{20};
};

class NetfilterQueue {
 public:
  // Bytes of each packet copied to us: the longest IPv4 header and a TCP header behind it.
  static constexpr std::uint32_t kCopyRange = 128;

  explicit NetfilterQueue(std::uint16_t queueNumber, QueueTuning tuning = {});
  ~NetfilterQueue();
  NetfilterQueue(const NetfilterQueue&) = delete;
  NetfilterQueue& operator=(const NetfilterQueue&) = delete;

  // Binds the queue: headers only, fail-open when full, GSO packets whole, a large socket
  // buffer. False, with the reason logged, when the queue cannot be had.
  //
  // Packets the queue cannot take leave the kernel unseen. The queue is longer than its socket
  // buffer can hold, so that an overload always shows as a message the buffer refused: such a
  // packet has used up a packet id, and the gaps in the ids received count them exactly. (A
  // full queue would use none, and with fail-open no kernel figure would count it.)
  bool Open();

  // Receives and decides packets until `stop` is set (checked at least every 200 ms). A
  // packet the handler holds must later get SetVerdict.
  using Handler = std::function<Verdict(const QueuedPacket&)>;
  // `afterRead`, when given, runs after each read from the queue, before its packets are
  // judged.
  void Run(const Handler& handler, const std::atomic<bool>& stop,
           const std::function<void()>& afterRead = {});

  // The verdict on a held packet; safe from any thread.
  void SetVerdict(std::uint32_t id, bool accept);

  void Close();

  // Packets that never reached the daemon since the queue opened: passed unseen with
  // fail-open, dropped without it.
  std::uint64_t UnseenPackets() const { return unseen_.load(std::memory_order_relaxed); }

 private:
  bool SendConfig(std::uint8_t command, std::uint16_t family);
  bool SendParams();
  void Flush(std::vector<std::uint32_t>& acceptIds, bool batch);
  void SendVerdict(std::uint32_t id, bool accept, bool batch);

  std::uint16_t queueNumber_;
  QueueTuning tuning_;
  mnl_socket* socket_ = nullptr;
  std::uint32_t portId_ = 0;
  std::mutex sendMutex_;
  std::atomic<int> held_{0};  // held packets forbid batch verdicts, which would release them
  std::atomic<std::uint64_t> unseen_{0};
};

}  // namespace pylo
