// The machine's own IPv4 addresses.
#pragma once

#include <string>
#include <vector>

namespace kest {

// Appends the IPv4 addresses of the machine's interfaces as dotted texts, in the order the
// system lists them. Loopback addresses (127/8) are left out: resolving the host name would
// give one on many systems, and what is wanted is the adapters' addresses.
void ListLocalAddresses(std::vector<std::string>& list);

}  // namespace kest
