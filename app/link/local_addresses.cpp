/*
 * Appends the machine's IPv4 interface addresses as dotted text using getifaddrs and inet_ntop,
 * leaving out 127/8.
 */
#include "app/link/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <array>
#include <cstring>

namespace kest {

void ListLocalAddresses(std::vector<std::string>& list) {
  ifaddrs* interfaces = nullptr;
  // When getifaddrs fails, nothing is appended and there is nothing to free.
  if (::getifaddrs(&interfaces) != 0) return;
  for (const ifaddrs* item = interfaces; item != nullptr; item = item->ifa_next) {
    // Interfaces without an address, and IPv6 or other families, are skipped.
    if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in address{};
    std::memcpy(&address, item->ifa_addr, sizeof(address));
    // The top octet of the host-order address; any 127.x.x.x is skipped.
    if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
    std::array<char, INET_ADDRSTRLEN> text{};
    if (::inet_ntop(AF_INET, &address.sin_addr, text.data(), text.size()) != nullptr)
      list.emplace_back(text.data());
  }
  ::freeifaddrs(interfaces);
}

}  // namespace kest
