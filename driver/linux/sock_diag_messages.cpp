/*
 * Builds sock_diag requests and parses their answers for IPv4 traffic. ReadDumpMessages and
 * ReadLookUpAnswer both go through ReadSocket, which turns one inet_diag_msg into a SocketState
 * with IPv4 addresses. It keeps an AF_INET6 socket only when both ends carry IPv4 and IPV6_V6ONLY
 * is off. LookUpRequest names a flow by its four ends, while DestroyRequest reuses the family-form
 * addresses and the cookie that a read SocketState kept. Lengths are checked against the received
 * bytes before any copy.
 */
#include "driver/linux/sock_diag_messages.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "driver/linux/netlink_messages.h"

namespace pylo {
namespace {

// The sockid words are copied unchanged, still in network order.
DiagAddress DiagAddressOf(const __be32 (&words)[4]) {
  return {words[0], words[1], words[2], words[3]};
}

void Store(const DiagAddress& address, __be32 (&words)[4]) {
  std::memcpy(words, address.data(), sizeof words);
}

// Whether the attributes behind an AF_INET6 socket's description say IPV6_V6ONLY; the kernel
// tells it for listening and unconnected sockets, the ones whose ends are unspecified.
// Nothing when an attribute does not fit in what is there.
std::optional<bool> SaysV6Only(ByteSpan attributes) {
  // Attributes are walked in NLA_ALIGN steps; a length under the header or past the end gives
  // nothing, which ReadSocket treats as a socket to drop.
  for (std::size_t offset = 0; offset + NLA_HDRLEN <= attributes.size();) {
    nlattr attribute;
    std::memcpy(&attribute, attributes.data() + offset, sizeof attribute);
    if (attribute.nla_len < NLA_HDRLEN || attribute.nla_len > attributes.size() - offset)
      return std::nullopt;
    // The mask strips the nested and byte-order flags from the type; a V6ONLY attribute with no
    // payload byte is passed over.
    if ((attribute.nla_type & NLA_TYPE_MASK) == INET_DIAG_SKV6ONLY &&
        attribute.nla_len > NLA_HDRLEN)
      return std::to_integer<std::uint8_t>(attributes[offset + NLA_HDRLEN]) != 0;
    offset += NLA_ALIGN(attribute.nla_len);
  }
  // Running out of attributes without the flag counts as IPV6_V6ONLY off.
  return false;
}

// One socket's description: `message` holds exactly one whole netlink message. Nothing for a
// request socket (no inode yet) or a socket that cannot carry IPv4.
std::optional<SocketState> ReadSocket(ByteSpan message, std::uint8_t protocol) {
  // A message shorter than the header plus an inet_diag_msg gives nothing before anything is
  // copied.
  if (message.size() < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
  inet_diag_msg diag;
  std::memcpy(&diag, message.data() + NLMSG_HDRLEN, sizeof diag);
  // Sockets are stored by inode in the dump map, so a zero inode cannot be kept.
  if (diag.idiag_inode == 0) return std::nullopt;

  SocketState state;
  state.inode = diag.idiag_inode;
  state.protocol = protocol;
  state.family = diag.idiag_family;
  state.localPort = diag.id.idiag_sport;
  state.remotePort = diag.id.idiag_dport;
  state.linuxState = diag.idiag_state;
  // The cookie words are kept as they came; Cookie() joins them with the low word first.
  state.cookie[0] = diag.id.idiag_cookie[0];
  state.cookie[1] = diag.id.idiag_cookie[1];
  state.uid = diag.idiag_uid;
  // For AF_INET only the first word of each address is used; the family form pads it with three
  // zero words.
  if (diag.idiag_family == AF_INET) {
    state.localAddress = diag.id.idiag_src[0];
    state.remoteAddress = diag.id.idiag_dst[0];
    state.familyLocal = {state.localAddress, 0, 0, 0};
    state.familyRemote = {state.remoteAddress, 0, 0, 0};
    return state;
  }
  if (diag.idiag_family != AF_INET6) return std::nullopt;
  state.familyLocal = DiagAddressOf(diag.id.idiag_src);
  state.familyRemote = DiagAddressOf(diag.id.idiag_dst);
  const auto local = CarriedIpv4(state.familyLocal);
  const auto remote = CarriedIpv4(state.familyRemote);
  // A real IPv6 end such as ::1 on either side rules the socket out.
  if (!local || !remote) return std::nullopt;
  // Attributes start after the aligned inet_diag_msg; when the message ends there, the empty span
  // reads as V6ONLY off and the socket is kept.
  const std::size_t attributesAt = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof diag);
  const auto v6Only =
      SaysV6Only(message.size() > attributesAt ? message.subspan(attributesAt) : ByteSpan());
  // A malformed attribute list drops the socket, just as IPV6_V6ONLY does.
  if (!v6Only || *v6Only) return std::nullopt;
  state.localAddress = *local;
  state.remoteAddress = *remote;
  return state;
}

}  // namespace

std::optional<std::uint32_t> CarriedIpv4(const DiagAddress& address) {
  // ::ffff:a.b.c.d has words 0, 0, htonl(0xFFFF), then a.b.c.d, and gives a.b.c.d; :: has four
  // zero words and gives 0.
  if (address[0] != 0 || address[1] != 0) return std::nullopt;
  if (address[2] == htonl(0xFFFF)) return address[3];
  if (address[2] == 0 && address[3] == 0) return 0;
  return std::nullopt;
}

SocketState Ipv4SocketState(std::uint8_t protocol, std::uint32_t localAddress,
                            std::uint16_t localPort, std::uint32_t remoteAddress,
                            std::uint16_t remotePort, std::uint64_t cookie) {
  SocketState state;
  state.protocol = protocol;
  state.family = AF_INET;
  state.localAddress = localAddress;
  state.localPort = localPort;
  state.remoteAddress = remoteAddress;
  state.remotePort = remotePort;
  // The 64-bit cookie is split with the low word first, the inverse of SocketState::Cookie.
  state.cookie[0] = static_cast<std::uint32_t>(cookie);
  state.cookie[1] = static_cast<std::uint32_t>(cookie >> 32);
  state.familyLocal = {localAddress, 0, 0, 0};
  state.familyRemote = {remoteAddress, 0, 0, 0};
  return state;
}

inet_diag_req_v2 LookUpRequest(std::uint8_t protocol, std::uint32_t localAddress,
                               std::uint16_t localPort, std::uint32_t remoteAddress,
                               std::uint16_t remotePort) {
  inet_diag_req_v2 body{};
  body.sdiag_family = AF_INET;
  body.sdiag_protocol = protocol;
  // All state bits are set, so the lookup finds the socket whatever TCP state it is in.
  body.idiag_states = ~0u;
  // With no cookie given, the kernel matches the socket by its ends alone.
  body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  // UDP takes the two ends the other way round, as the kernel has it for historical reasons.
  const bool udp = protocol == IPPROTO_UDP;
  body.id.idiag_src[0] = udp ? remoteAddress : localAddress;
  body.id.idiag_sport = udp ? remotePort : localPort;
  body.id.idiag_dst[0] = udp ? localAddress : remoteAddress;
  body.id.idiag_dport = udp ? localPort : remotePort;
  return body;
}

inet_diag_req_v2 DestroyRequest(const SocketState& socket) {
  inet_diag_req_v2 body{};
  // The socket's own family and family-form ends are used, so a dual-stack socket is named in
  // AF_INET6 with its ::ffff: addresses, and the cookie selects exactly that socket.
  body.sdiag_family = socket.family;
  body.sdiag_protocol = socket.protocol;
  body.idiag_states = ~0u;
  Store(socket.familyLocal, body.id.idiag_src);
  body.id.idiag_sport = socket.localPort;
  Store(socket.familyRemote, body.id.idiag_dst);
  body.id.idiag_dport = socket.remotePort;
  body.id.idiag_cookie[0] = socket.cookie[0];
  body.id.idiag_cookie[1] = socket.cookie[1];
  return body;
}

DumpRead ReadDumpMessages(ByteSpan received, std::uint8_t protocol,
                          std::unordered_map<std::uint32_t, SocketState>& sockets) {
  DumpRead read = DumpRead::kMore;
  // The walk stops at the first DONE or ERROR message; socket messages before it in the same
  // receive are still stored, and a repeated inode overwrites the earlier entry.
  const NetlinkWalk walk =
      ForEachNetlinkMessage(received, [&](const nlmsghdr& header, ByteSpan message) {
        if (header.nlmsg_type == NLMSG_DONE) read = DumpRead::kDone;
        if (header.nlmsg_type == NLMSG_ERROR) read = DumpRead::kFailed;
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
          if (const auto socket = ReadSocket(message, protocol)) sockets[socket->inode] = *socket;
        }
        return read == DumpRead::kMore;
      });
  // A message that does not fit fails the read, whatever sockets were stored before it.
  return walk.malformed ? DumpRead::kFailed : read;
}

std::optional<SocketState> ReadLookUpAnswer(ByteSpan answer, std::uint8_t protocol) {
  nlmsghdr header;
  if (answer.size() < sizeof header) return std::nullopt;
  std::memcpy(&header, answer.data(), sizeof header);
  // Only the first message is read; an error answer, or a length past the received bytes, gives
  // nothing.
  if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len > answer.size())
    return std::nullopt;
  return ReadSocket(answer.first(header.nlmsg_len), protocol);
}

std::optional<int> ReadAcknowledgement(ByteSpan answer) {
  // The nlmsgerr follows the netlink header; a nonzero error is a negated errno, as netlink sends
  // it.
  if (answer.size() < NLMSG_LENGTH(sizeof(nlmsgerr))) return std::nullopt;
  nlmsgerr error;
  std::memcpy(&error, answer.data() + NLMSG_HDRLEN, sizeof error);
  return error.error;
}

}  // namespace pylo
