// One receive from a sock_diag socket, read each way the daemon reads one: as part of a dump,
// as a lookup's answer, as a destroy's acknowledgement and as close notifications. The bytes
// are taken as untrusted. Promises checked besides staying inside the buffers:
//  - every socket a dump yields is filed under its own, non-zero inode;
//  - a lookup never yields a socket of inode 0;
//  - every socket read is AF_INET or AF_INET6, and its IPv4 addresses are the ones its own
//    family's addresses carry; a refusal of it names that family, those addresses and its
//    cookie;
//  - there are never more close notices than whole message headers in the bytes.
#include <linux/netlink.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "driver/linux/sock_diag_transport.h"
#include "driver/linux/socket_close_watch.h"

namespace {

void Require(bool promise) {
  if (!promise) std::abort();
}

bool Carries(const pylo::SocketState& socket, const pylo::DiagAddress& own, std::uint32_t ipv4) {
  if (socket.family == AF_INET) return own == pylo::DiagAddress{ipv4, 0, 0, 0};
  return pylo::CarriedIpv4(own) == ipv4;
}

void RequireSound(const pylo::SocketState& socket) {
  Require(socket.inode != 0);
  Require(socket.family == AF_INET || socket.family == AF_INET6);
  Require(Carries(socket, socket.familyLocal, socket.localAddress));
  Require(Carries(socket, socket.familyRemote, socket.remoteAddress));
  const inet_diag_req_v2 refusal = pylo::DestroyRequest(socket);
  Require(refusal.sdiag_family == socket.family && refusal.sdiag_protocol == socket.protocol);
  Require(std::memcmp(refusal.id.idiag_src, socket.familyLocal.data(), 16) == 0);
  Require(std::memcmp(refusal.id.idiag_dst, socket.familyRemote.data(), 16) == 0);
  Require(refusal.id.idiag_cookie[0] == socket.cookie[0] &&
          refusal.id.idiag_cookie[1] == socket.cookie[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pylo;
  const ByteSpan received(reinterpret_cast<const std::byte*>(data), size);
  const std::uint8_t protocol = size > 0 && (data[0] & 1) ? 17 : 6;

  std::unordered_map<std::uint32_t, SocketState> sockets;
  ReadDumpMessages(received, protocol, sockets);
  for (const auto& [inode, socket] : sockets) {
    Require(socket.inode == inode && socket.protocol == protocol);
    RequireSound(socket);
  }

  if (const auto socket = ReadLookUpAnswer(received, protocol)) RequireSound(*socket);
  ReadAcknowledgement(received);

  std::size_t notices = 0;
  ReadCloseNotices(received, [&](std::uint64_t) { ++notices; });
  Require(notices <= size / sizeof(nlmsghdr));
  return 0;
}
