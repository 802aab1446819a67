// Walking the netlink messages of one receive: every message's length is checked against
// what came before the message is handed on.
#pragma once

#include <linux/netlink.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "driver/logic/byte_io.h"

namespace pylo {

struct NetlinkWalk {
  std::size_t whole = 0;   // bytes of the whole messages walked
  bool malformed = false;  // a header claimed less than itself or more than came
};

// Calls `visit(header, message)` on each whole message in turn, `message` holding exactly the
// header's length; `visit` returns false to stop there.
template <typename Visit>
NetlinkWalk ForEachNetlinkMessage(ByteSpan bytes, Visit visit) {
  NetlinkWalk walk;
  while (bytes.size() - walk.whole >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, bytes.data() + walk.whole, sizeof header);
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > bytes.size() - walk.whole) {
      walk.malformed = true;
      break;
    }
    const ByteSpan message = bytes.subspan(walk.whole, header.nlmsg_len);
    // The last message may come without its padding.
    walk.whole += std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), bytes.size() - walk.whole);
    if (!visit(header, message)) break;
  }
  return walk;
}

}  // namespace pylo
