// One receive from a sock_diag socket, read each way the daemon reads one: as part of a dump,
// as a lookup's answer, as a destroy's acknowledgement and as close notifications. The bytes
// are taken as untrusted. Promises checked besides staying inside the buffers:
//  - every socket a dump yields is filed under its own, non-zero inode;
//  - a lookup never yields a socket of inode 0;
//  - there are never more close notices than whole message headers in the bytes.
#include <linux/netlink.h>

#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "driver/linux/sock_diag_transport.h"
#include "driver/linux/socket_close_watch.h"

namespace {

void Require(bool promise) {
  if (!promise) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pylo;
  const ByteSpan received(reinterpret_cast<const std::byte*>(data), size);
  const std::uint8_t protocol = size > 0 && (data[0] & 1) ? 17 : 6;

  std::unordered_map<std::uint32_t, SocketState> sockets;
  ReadDumpMessages(received, protocol, sockets);
  for (const auto& [inode, socket] : sockets)
    Require(inode != 0 && socket.inode == inode && socket.protocol == protocol);

  if (const auto socket = ReadLookUpAnswer(received, protocol)) Require(socket->inode != 0);
  ReadAcknowledgement(received);

  std::size_t notices = 0;
  ReadCloseNotices(received, [&](std::uint64_t) { ++notices; });
  Require(notices <= size / sizeof(nlmsghdr));
  return 0;
}
