// How long a closed UDP socket's addresses can be taken for it: the time from close() until
// the kernel's destroy notification reaches the daemon's reader. Needs CAP_NET_ADMIN.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "driver/linux/socket_close_watch.h"

namespace {

std::uint64_t CookieOf(int fd) {
  std::uint64_t cookie = 0;
  socklen_t length = sizeof cookie;
  getsockopt(fd, SOL_SOCKET, SO_COOKIE, &cookie, &length);
  return cookie;
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A socket as the reuse cases leave one: a UDP socket that has sent.
int OpenSocket() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in peer = Loopback(9);
  sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  return fd;
}

void CloseToNotice(benchmark::State& state) {
  pylo::SocketCloseWatch watch;
  if (!watch.IsOpen()) {
    state.SkipWithError("cannot subscribe to socket closes (needs CAP_NET_ADMIN)");
    return;
  }
  for (auto _ : state) {
    const int fd = OpenSocket();
    const std::uint64_t cookie = CookieOf(fd);
    watch.Take([](std::uint64_t) {});  // earlier closes
    const auto closed = std::chrono::steady_clock::now();
    close(fd);
    bool seen = false;
    const auto deadline = closed + std::chrono::seconds(1);
    while (!seen && std::chrono::steady_clock::now() < deadline)
      watch.Take([&](std::uint64_t gone) { seen = seen || gone == cookie; });
    const auto noticed = std::chrono::steady_clock::now();
    if (!seen) state.SkipWithError("no notification within a second");
    state.SetIterationTime(std::chrono::duration<double>(noticed - closed).count());
  }
}

// Only UDP: TCP sockets are looked up afresh at every SYN, and the watch does not follow them.
BENCHMARK(CloseToNotice)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
