// The system's name service (getaddrinfo, getnameinfo) for route tracing: IPv4 only.
#pragma once

#include "app/tools/route_trace.h"

namespace kest {

class SystemResolver final : public HostResolver {
 public:
  std::optional<ResolvedHost> Resolve(const std::string& name) override;
  std::string ReverseName(std::uint32_t address) override;
};

}  // namespace kest
