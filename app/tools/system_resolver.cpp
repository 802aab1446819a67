/*
 * Implements HostResolver with the system's getaddrinfo and getnameinfo. It turns their
 * network-order IPv4 answers into host-order numbers and their failures into empty results.
 */
#include "app/tools/system_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace kest {

std::optional<ResolvedHost> SystemResolver::Resolve(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // A fixed socket type keeps the list to one entry per address instead of one per protocol.
  hints.ai_socktype = SOCK_RAW;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return std::nullopt;
  std::optional<ResolvedHost> host;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    // The length check guards the copy below. The first IPv4 entry is taken, and the canonical
    // name, which getaddrinfo puts on the first entry only, is used when present, else the name
    // that was asked.
    if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in address;
    std::memcpy(&address, entry->ai_addr, sizeof address);
    host = ResolvedHost{ntohl(address.sin_addr.s_addr),
                        found->ai_canonname != nullptr ? found->ai_canonname : name};
    break;
  }
  ::freeaddrinfo(found);
  return host;
}

std::string SystemResolver::ReverseName(std::uint32_t address) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(address);
  char name[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name fail here, so the result is empty rather than the
  // address in digits.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&where), sizeof where, name, sizeof name,
                    nullptr, 0, NI_NAMEREQD) != 0)
    return {};
  return name;
}

}  // namespace kest
