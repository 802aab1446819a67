#include "driver/linux/netfilter_queue.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_queue.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "driver/linux/log.h"
#include "driver/linux/netlink_messages.h"
#include "driver/logic/queue_spin.h"

namespace pylo {
namespace {

constexpr int kSocketBuffer = 16 << 20;
// More than the socket buffer can hold (a message takes about a kilobyte of it), so that the
// buffer overflows first; memory is only taken by packets actually waiting.
constexpr std::uint32_t kQueueLength = 1u << 17;
constexpr std::size_t kMessageBuffer = 256 * 1024;  // several packets' messages at once
constexpr int kVerdictAttempts = 200;               // a fifth of a second of retries

struct ParseContext {
  const NetfilterQueue::Handler* handler;
  std::vector<std::uint32_t>* acceptIds;
  std::vector<std::pair<std::uint32_t, bool>>* decided;  // drops and any verdict out of order
  std::atomic<int>* held;
  std::atomic<std::uint64_t>* unseen;
  std::uint32_t nextId;  // the kernel numbers a queue's packets from 1, one by one
};

int OnPacket(const nlmsghdr* message, void* data) {
  auto& context = *static_cast<ParseContext*>(data);
  const auto read = ReadQueuedPacket(message);
  if (!read) return MNL_CB_OK;
  const QueuedPacket& packet = *read;
  // Ids are given in order and arrive in order: one skipped was given to a packet whose
  // message the full socket buffer refused. Wraps around with the id.
  const std::uint32_t skipped = packet.id - context.nextId;
  if (skipped < (1u << 31)) {
    context.unseen->fetch_add(skipped, std::memory_order_relaxed);
    context.nextId = packet.id + 1;
  } else if (context.unseen->load(std::memory_order_relaxed) > 0) {
    // Counted as refused by an idle check while its message was on its way.
    context.unseen->fetch_sub(1, std::memory_order_relaxed);
  }

  Verdict verdict = Verdict::kAccept;
  try {
    verdict = (*context.handler)(packet);
  } catch (const std::exception& error) {
    LogLimited("packet %u: %s; let through", packet.id, error.what());
  }
  switch (verdict) {
    case Verdict::kAccept:
      context.acceptIds->push_back(packet.id);
      break;
    case Verdict::kDrop:
      context.decided->emplace_back(packet.id, false);
      break;
    case Verdict::kHold:
      ++*context.held;
      break;
  }
  return MNL_CB_OK;
}

// The last packet id the kernel gave on the queue (this network namespace's); nothing when
// the kernel does not list it.
std::optional<std::uint32_t> LastGivenId(std::uint16_t queueNumber) {
  std::ifstream list("/proc/net/netfilter/nfnetlink_queue");
  // queue, peer port id, waiting, copy mode, copy range, dropped when full, dropped when the
  // socket buffer was full, last id given, 1
  std::uint64_t queue = 0, port = 0, waiting = 0, mode = 0, range = 0, full = 0, refused = 0,
                lastId = 0, one = 0;
  while (list >> queue >> port >> waiting >> mode >> range >> full >> refused >> lastId >> one) {
    if (queue == queueNumber) return static_cast<std::uint32_t>(lastId);
  }
  return std::nullopt;
}

// Ids given after the last one that arrived, while nothing is waiting to be read, went to
// packets whose messages the full socket buffer refused: no later packet may come to show the
// gap. One that was only late is taken back when it arrives.
void CountTrailingGap(int fd, std::uint16_t queueNumber, ParseContext& context) {
  const auto lastId = LastGivenId(queueNumber);
  char probe = 0;
  if (!lastId || recv(fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK) > 0) return;
  const std::uint32_t missing = *lastId - (context.nextId - 1);
  if (missing == 0 || missing >= (1u << 31)) return;
  context.unseen->fetch_add(missing, std::memory_order_relaxed);
  context.nextId = *lastId + 1;
}

// A configuration or verdict message: a few dozen bytes. (libmnl's buffer size asks the system
// for its page size every time, and every packet has a verdict.)
constexpr std::size_t kControlMessageSize = 512;

// Looks for a readable socket without sleeping, until `look` has passed.
bool ReadableWithin(int fd, QueueSpin::Duration look) {
  const auto until = QueueSpin::Clock::now() + look;
  do {
    pollfd probe{fd, POLLIN, 0};
    if (poll(&probe, 1, 0) > 0) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  } while (QueueSpin::Clock::now() < until);
  return false;
}

}  // namespace

std::size_t WholeMessagesLength(ByteSpan bytes) {
  return ForEachNetlinkMessage(bytes, [](const nlmsghdr&, ByteSpan) { return true; }).whole;
}

std::optional<QueuedPacket> ReadQueuedPacket(const nlmsghdr* message) {
  nlattr* attributes[NFQA_MAX + 1] = {};
  if (nfq_nlmsg_parse(message, attributes) < 0) return std::nullopt;
  // libmnl lets an attribute run into the padding after the message's length, which lies
  // past the bytes received when the message is the last one: such an attribute is not read.
  const auto* end = reinterpret_cast<const char*>(message) + message->nlmsg_len;
  for (nlattr*& attribute : attributes) {
    if (attribute && reinterpret_cast<const char*>(attribute) + attribute->nla_len > end)
      attribute = nullptr;
  }
  if (!attributes[NFQA_PACKET_HDR]) return std::nullopt;
  const auto* header =
      static_cast<const nfqnl_msg_packet_hdr*>(mnl_attr_get_payload(attributes[NFQA_PACKET_HDR]));
  QueuedPacket packet;
  packet.id = ntohl(header->packet_id);
  packet.protocol = ntohs(header->hw_protocol);
  packet.hook = header->hook;
  if (attributes[NFQA_IFINDEX_INDEV])
    packet.inInterface = ntohl(mnl_attr_get_u32(attributes[NFQA_IFINDEX_INDEV]));
  if (attributes[NFQA_IFINDEX_OUTDEV])
    packet.outInterface = ntohl(mnl_attr_get_u32(attributes[NFQA_IFINDEX_OUTDEV]));
  if (attributes[NFQA_PAYLOAD]) {
    packet.headers =
        ByteSpan(static_cast<const std::byte*>(mnl_attr_get_payload(attributes[NFQA_PAYLOAD])),
                 mnl_attr_get_payload_len(attributes[NFQA_PAYLOAD]));
  }
  packet.length = attributes[NFQA_CAP_LEN] ? ntohl(mnl_attr_get_u32(attributes[NFQA_CAP_LEN]))
                                           : static_cast<std::uint32_t>(packet.headers.size());
  return packet;
}

NetfilterQueue::NetfilterQueue(std::uint16_t queueNumber, QueueTuning tuning)
    : queueNumber_(queueNumber), tuning_(tuning) {}

NetfilterQueue::~NetfilterQueue() { Close(); }

bool NetfilterQueue::Open() {
  socket_ = mnl_socket_open(NETLINK_NETFILTER);
  if (!socket_ || mnl_socket_bind(socket_, 0, MNL_SOCKET_AUTOPID) < 0) {
    LogError("netfilter queue: cannot open a netlink socket: %s", std::strerror(errno));
    Close();
    return false;
  }
  portId_ = mnl_socket_get_portid(socket_);
  const int fd = mnl_socket_get_fd(socket_);
  // Root may go past the system's limit; the queue then absorbs bursts instead of failing open.
  if (tuning_.largeBuffer &&
      setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kSocketBuffer, sizeof kSocketBuffer) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
  const int on = 1;
  // An overrun is already handled by failing open; it must not end the loop with ENOBUFS.
  setsockopt(fd, SOL_NETLINK, NETLINK_NO_ENOBUFS, &on, sizeof on);

  if (!SendConfig(NFQNL_CFG_CMD_BIND, AF_UNSPEC) || !SendParams()) {
    LogError("netfilter queue %u: cannot bind (another daemon on it?): %s", queueNumber_,
             std::strerror(errno));
    Close();
    return false;
  }
  return true;
}

bool NetfilterQueue::SendConfig(std::uint8_t command, std::uint16_t family) {
  alignas(nlmsghdr) char buffer[kControlMessageSize];
  nlmsghdr* message = nfq_nlmsg_put(buffer, NFQNL_MSG_CONFIG, queueNumber_);
  nfq_nlmsg_cfg_put_cmd(message, family, command);
  return mnl_socket_sendto(socket_, message, message->nlmsg_len) >= 0;
}

bool NetfilterQueue::SendParams() {
  alignas(nlmsghdr) char buffer[kControlMessageSize];
  nlmsghdr* message = nfq_nlmsg_put(buffer, NFQNL_MSG_CONFIG, queueNumber_);
  nfq_nlmsg_cfg_put_params(message, NFQNL_COPY_PACKET, tuning_.headersOnly ? kCopyRange : 0xFFFF);
  nfq_nlmsg_cfg_put_qmaxlen(message, kQueueLength);
  // Fail open (or not) when the queue is full; take GSO packets whole rather than have them
  // segmented.
  const std::uint32_t flags =
      htonl((tuning_.failOpen ? NFQA_CFG_F_FAIL_OPEN : 0) | (tuning_.gso ? NFQA_CFG_F_GSO : 0));
  const std::uint32_t mask = htonl(NFQA_CFG_F_FAIL_OPEN | NFQA_CFG_F_GSO);
  mnl_attr_put_u32(message, NFQA_CFG_FLAGS, flags);
  mnl_attr_put_u32(message, NFQA_CFG_MASK, mask);
  return mnl_socket_sendto(socket_, message, message->nlmsg_len) >= 0;
}

void NetfilterQueue::Run(const Handler& handler, const std::atomic<bool>& stop,
                         const std::function<void()>& afterRead) {
  std::vector<char> buffer(kMessageBuffer);
  std::vector<std::uint32_t> acceptIds;
  std::vector<std::pair<std::uint32_t, bool>> decided;
  ParseContext context{&handler, &acceptIds, &decided, &held_, &unseen_, 1};
  const int fd = mnl_socket_get_fd(socket_);
  // Reads what is there and sends the verdicts of the whole batch; false when nothing was.
  const auto decideWaiting = [&] {
    bool any = false;
    for (;;) {
      const ssize_t received =
          recv(fd, buffer.data(), buffer.size() - kReceivePadding, MSG_DONTWAIT);
      if (received <= 0) break;
      any = true;
      if (afterRead) afterRead();
      std::fill_n(buffer.begin() + received, kReceivePadding, 0);
      const auto bytes = ByteSpan(reinterpret_cast<const std::byte*>(buffer.data()),
                                  static_cast<std::size_t>(received));
      const std::size_t whole = WholeMessagesLength(bytes);
      if (whole < bytes.size()) LogLimited("netfilter queue: a message does not fit what came");
      if (mnl_cb_run(buffer.data(), whole, 0, portId_, OnPacket, &context) < 0)
        LogLimited("netfilter queue: malformed message: %s", std::strerror(errno));
      if (acceptIds.size() + decided.size() >= 256) break;
    }
    for (const auto& [id, accept] : decided) SendVerdict(id, accept, false);
    decided.clear();
    Flush(acceptIds, tuning_.batchVerdicts && held_.load() == 0);
    return any;
  };
  QueueSpin spin(tuning_.spin);
  while (!stop.load()) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 200) <= 0) {
      CountTrailingGap(fd, queueNumber_, context);
      continue;
    }
    while (decideWaiting() && !stop.load()) {
      const auto look = spin.LookAt(QueueSpin::Clock::now());
      if (look == QueueSpin::Duration::zero()) break;
      const bool found = ReadableWithin(fd, look);
      spin.Looked(found, QueueSpin::Clock::now());
      if (!found) break;
    }
  }
  // Packets queued before the hook went are still decided: a closing queue would drop them.
  while (decideWaiting()) {
  }
}

void NetfilterQueue::Flush(std::vector<std::uint32_t>& acceptIds, bool batch) {
  if (acceptIds.empty()) return;
  // A batch verdict covers every earlier packet still queued, so it is only right when no
  // packet is held and nothing in between was dropped (drops were sent first).
  if (batch) {
    SendVerdict(acceptIds.back(), true, true);
  } else {
    for (const std::uint32_t id : acceptIds) SendVerdict(id, true, false);
  }
  acceptIds.clear();
}

void NetfilterQueue::SetVerdict(std::uint32_t id, bool accept) {
  SendVerdict(id, accept, false);
  --held_;
}

void NetfilterQueue::SendVerdict(std::uint32_t id, bool accept, bool batch) {
  alignas(nlmsghdr) char buffer[kControlMessageSize];
  nlmsghdr* message =
      nfq_nlmsg_put(buffer, batch ? NFQNL_MSG_VERDICT_BATCH : NFQNL_MSG_VERDICT, queueNumber_);
  nfq_nlmsg_verdict_put(message, static_cast<int>(id), accept ? NF_ACCEPT : NF_DROP);
  std::lock_guard lock(sendMutex_);
  // A packet without a verdict would stay held until the queue closes and then be dropped:
  // a passing shortage of memory or a signal is waited out.
  for (int attempt = 0; socket_; ++attempt) {
    if (mnl_socket_sendto(socket_, message, message->nlmsg_len) >= 0) return;
    const bool passing = errno == EINTR || errno == ENOBUFS || errno == ENOMEM || errno == EAGAIN;
    if (!passing || attempt == kVerdictAttempts) break;
    if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  LogLimited("netfilter queue: verdict on packet %u not sent: %s", id, std::strerror(errno));
}

void NetfilterQueue::Close() {
  std::lock_guard lock(sendMutex_);
  if (socket_) {
    mnl_socket_close(socket_);  // the kernel drops what is still queued: decide held ones first
    socket_ = nullptr;
  }
}

}  // namespace pylo
