/*
 * Turns ports carried in network order into display texts. Each formatter converts the port with
 * PortToHost, then ServiceName finds the host number in a fixed table, and the name goes before or
 * after the digits.
 */
#include "app/link/port_text.h"

#include <algorithm>
#include <array>

#include "app/link/address_text.h"

namespace kest {
namespace {

struct Service {
  std::uint16_t port;
  std::string_view name;
};

// The well-known ports, with names of at most 23 characters.
constexpr std::array<Service, 73> kServiceNames = {{
    {0, "loopback"}, {7, "echo"},       {9, "discrd"},   {13, "daytim"},   {17, "qotd"},
    {19, "chargen"}, {20, "ftp"},       {21, "ftpc"},    {23, "telnet"},   {25, "smtp"},
    {37, "time"},    {43, "whois"},     {53, "dns"},     {66, "sql*net"},  {67, "bootps"},
    {68, "bootpc"},  {69, "tftp"},      {70, "gopher"},  {79, "fing"},     {80, "http"},
    {88, "kerb"},    {92, "npp"},       {102, "iso"},    {107, "rtelnet"}, {109, "pop2"},
    {110, "pop3"},   {111, "rpc"},      {119, "nntp"},   {123, "ntp "},    {135, "locsvc"},
    {137, "nbname"}, {138, "nbdgram"},  {139, "nbsess"}, {143, "imap"},    {144, "uma"},
    {161, "snmp"},   {162, "snmptrap"}, {179, "bgp"},    {215, "softpc"},  {217, "dbase"},
    {389, "ldap"},   {396, "novell"},   {443, "ssl"},    {445, "nbt"},     {500, "isakmp"},
    {512, "exec"},   {513, "login"},    {514, "shell"},  {515, "lpr"},     {520, "rip"},
    {612, "hmmp"},   {613, "hmmp"},     {666, "doom"},   {1024, "nbt"},    {1025, "nbt"},
    {1047, "nbt"},   {1362, "tds"},     {1433, "tds"},   {1645, "rout"},   {1646, "rout"},
    {1812, "rout"},  {1813, "rout"},    {1723, "pptp"},  {1900, "UPnP"},   {2234, "isf"},
    {3001, "alg"},   {3002, "icfs"},    {3003, "icfs"},  {3020, "nbt"},    {3268, "ldap"},
    {5678, "pptp"},  {6073, "dpnsvr"},  {47624, "dde"},
}};

}  // namespace

// A linear scan returning the first table entry with that port.
std::optional<std::string_view> ServiceName(std::uint16_t hostPort) {
  const auto it = std::find_if(kServiceNames.begin(), kServiceNames.end(),
                               [&](const Service& service) { return service.port == hostPort; });
  if (it == kServiceNames.end()) return std::nullopt;
  return it->name;
}

std::string NamedPortText(std::uint16_t port) {
  const std::uint16_t number = PortToHost(port);
  const std::string digits = std::to_string(number);
  // The range 2302 to 2400 is checked before the table: 2350 gives "ddad(2350)", 80 gives
  // "http(80)" and 8080 gives "8080".
  if (number >= 2302 && number <= 2400) return "ddad(" + digits + ")";
  if (const auto name = ServiceName(number)) return std::string(*name) + "(" + digits + ")";
  return digits;
}

std::string NumberedPortText(std::uint16_t port) {
  const std::uint16_t number = PortToHost(port);
  const std::string digits = std::to_string(number);
  // There is no ddad range here, so 2350 gives "2350".
  if (const auto name = ServiceName(number)) return digits + "(" + std::string(*name) + ")";
  return digits;
}

// No name lookup: host port 1025 gives ":1025".
std::string PortSuffix(std::uint16_t port) { return ":" + std::to_string(PortToHost(port)); }

}  // namespace kest
