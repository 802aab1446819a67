// The echo on Linux: an ICMP socket that sends one request per probe with the probe's
// time-to-live and waits for its answer. An ordinary user gets a datagram ICMP socket (allowed
// to the groups in net.ipv4.ping_group_range), whose routers' errors arrive on the error queue
// (IP_RECVERR); a program with CAP_NET_RAW may use a raw socket.
#pragma once

#include <optional>
#include <string>

#include "app/tools/route_trace.h"

namespace kest {

enum class EchoSocketKind {
  kAny,       // a datagram socket, else a raw one
  kDatagram,  // SOCK_DGRAM, IPPROTO_ICMP
  kRaw,       // SOCK_RAW, IPPROTO_ICMP
};

// The line a run shows when the system allows neither socket.
std::string EchoRefusedLine();

// A prober for one run, or why there is none.
ProberOpening OpenEchoProber(EchoSocketKind kind = EchoSocketKind::kAny);

}  // namespace kest
