// One receive from the netfilter queue socket, as the kernel might send it: every message is
// read into a packet the way the daemon reads it. The bytes are taken as untrusted. Promises
// checked besides staying inside the buffers: only whole messages go to libmnl, and a
// packet's headers lie inside the message that carries them.
#include <libmnl/libmnl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "driver/linux/netfilter_queue.h"

namespace {

int OnMessage(const nlmsghdr* message, void*) {
  const auto packet = pylo::ReadQueuedPacket(message);
  if (!packet) return MNL_CB_OK;
  const auto* begin = reinterpret_cast<const std::byte*>(message);
  const auto* end = begin + message->nlmsg_len;
  if (!packet->headers.empty() &&
      (packet->headers.data() < begin || packet->headers.data() + packet->headers.size() > end))
    std::abort();
  // Touch every byte, as the packet path does, so that a bad span shows.
  volatile std::uint8_t sum = 0;
  for (const std::byte b : packet->headers) sum = sum + std::to_integer<std::uint8_t>(b);
  return MNL_CB_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the bytes received and the zeros the daemon keeps behind them, so that a read
  // past those shows; new aligns them as the daemon's buffer is aligned.
  const std::unique_ptr<std::byte[]> buffer(new std::byte[size + pylo::kReceivePadding]());
  if (size > 0) std::memcpy(buffer.get(), data, size);
  const std::size_t whole = pylo::WholeMessagesLength(pylo::ByteSpan(buffer.get(), size));
  if (whole > size) std::abort();
  mnl_cb_run(buffer.get(), whole, 0, 0, OnMessage, nullptr);
  return 0;
}
