/*
 * Checks that ListLocalAddresses appends without disturbing what the list already holds, and that
 * it adds only parseable IPv4 addresses outside 127. It also checks that every non-loopback
 * address the ip command reports is included. AddressesFromIpCommand reads that output through a
 * pipe, and when it yields nothing the comparison is skipped.
 */
#include "app/link/local_addresses.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace kest {
namespace {

using ::testing::Contains;
using ::testing::Not;

// The IPv4 addresses `ip` shows for this machine's interfaces.
std::vector<std::string> AddressesFromIpCommand() {
  std::vector<std::string> addresses;
  // pclose as the deleter closes the pipe on every return.
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen("ip -4 -o addr show 2>/dev/null", "r"),
                                                   ::pclose);
  if (!pipe) return addresses;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe.get()) != nullptr) {
    const std::string text(line);
    const std::size_t inet = text.find(" inet ");
    if (inet == std::string::npos) continue;
    // Six is the length of " inet ", so start is the address's first character, and the text up to
    // '/' drops the prefix length.
    const std::size_t start = inet + 6;
    addresses.push_back(text.substr(start, text.find('/', start) - start));
  }
  return addresses;
}

TEST(ListLocalAddresses, AppendsTheInterfacesAddressesButNotLoopback) {
  std::vector<std::string> list = {"already there"};
  ListLocalAddresses(list);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), "already there");
  EXPECT_THAT(list, Not(Contains("127.0.0.1")));
  for (std::size_t i = 1; i < list.size(); ++i) {
    in_addr parsed{};
    EXPECT_EQ(::inet_pton(AF_INET, list[i].c_str(), &parsed), 1) << list[i];
    // rfind from position 0 tests only for a prefix, and a result of 0 means the text starts with
    // "127.".
    EXPECT_NE(list[i].rfind("127.", 0), 0u) << list[i];
  }
  const std::vector<std::string> shown = AddressesFromIpCommand();
  if (shown.empty()) GTEST_SKIP() << "the ip command is not available";
  for (const std::string& address : shown) {
    if (address.rfind("127.", 0) == 0) continue;
    EXPECT_THAT(list, Contains(address));
  }
}

}  // namespace
}  // namespace kest
