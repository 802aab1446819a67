// Texts for ports, with the names of well-known services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kest {

// The short name of a well-known port (host order), if it has one.
std::optional<std::string_view> ServiceName(std::uint16_t hostPort);

// Ports here are as the daemon's records carry them: network order.
std::string NamedPortText(std::uint16_t port);     // "http(80)", "8080", "ddad(2350)"
std::string NumberedPortText(std::uint16_t port);  // "80(http)"
std::string PortSuffix(std::uint16_t port);        // ":1025"

}  // namespace kest
