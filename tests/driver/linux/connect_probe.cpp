// A program for the end-to-end tests to be judged as: connects over TCP or sends UDP to an
// address and port, and says how it went.
//   connect_probe tcp ADDRESS PORT [LOCAL_PORT [fin|rst]]
//       prints "connected" or "failed <errno name>"; with a local port it binds it first, reads
//       until the server closes and closes after it (fin), or closes at once with a reset (rst)
//   connect_probe udp ADDRESS PORT [LOCAL_PORT]
//       sends twice, 300 ms apart, from the local port if given; prints "sent" or "failed ..."
//   connect_probe tcp6|udp6 ...
//       the same from a dual-stack IPv6 socket, as servers on [::] and programs resolving to
//       v4-mapped addresses have them; ADDRESS is an IPv6 address such as ::ffff:10.0.0.2
// A "--" followed by a command line runs that program in this process right after, so that a
// fresh program takes over the local port within a millisecond of its close.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Fail() {
  std::printf("failed %s\n", strerrorname_np(errno));
  return 1;
}

int Probe(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: connect_probe tcp|udp|tcp6|udp6 ADDRESS PORT [LOCAL_PORT [fin|rst]]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const bool dualStack = kind.ends_with('6');
  const bool tcp = kind.starts_with("tcp");
  const auto port = htons(static_cast<std::uint16_t>(std::atoi(argv[3])));
  const auto localPort = htons(static_cast<std::uint16_t>(argc > 4 ? std::atoi(argv[4]) : 0));
  sockaddr_storage peer{};
  sockaddr_storage local{};
  socklen_t length = 0;
  if (dualStack) {
    auto& peer6 = reinterpret_cast<sockaddr_in6&>(peer);
    peer6.sin6_family = AF_INET6;
    peer6.sin6_port = port;
    if (inet_pton(AF_INET6, argv[2], &peer6.sin6_addr) != 1) return 2;
    auto& local6 = reinterpret_cast<sockaddr_in6&>(local);
    local6.sin6_family = AF_INET6;
    local6.sin6_port = localPort;
    length = sizeof peer6;
  } else {
    auto& peer4 = reinterpret_cast<sockaddr_in&>(peer);
    peer4.sin_family = AF_INET;
    peer4.sin_port = port;
    if (inet_pton(AF_INET, argv[2], &peer4.sin_addr) != 1) return 2;
    auto& local4 = reinterpret_cast<sockaddr_in&>(local);
    local4.sin_family = AF_INET;
    local4.sin_port = localPort;
    length = sizeof peer4;
  }
  const auto* address = reinterpret_cast<const sockaddr*>(&peer);

  // Closed by an exec too, so that the next program finds the port free.
  const int fd =
      socket(dualStack ? AF_INET6 : AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (dualStack) {
    // Whatever the system's default, this socket carries IPv4.
    const int off = 0;
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) return Fail();
  }
  if (argc > 4) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), length) != 0) return Fail();
  }
  if (tcp) {
    // A connection closed with FIN keeps its addresses until the peer's last ACK: wait that
    // out, as a program reusing the port would.
    for (int wait = 0; connect(fd, address, length) != 0; ++wait) {
      if (errno != EADDRNOTAVAIL || wait == 1000) return Fail();
      usleep(1000);
    }
    std::printf("connected\n");
    const std::string close = argc > 5 ? argv[5] : "";
    if (close == "rst") {
      const linger reset{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    } else if (close == "fin") {
      char buffer[64];
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
    }
    ::close(fd);
    return 0;
  }
  for (int i = 0; i < 2; ++i) {
    if (sendto(fd, "probe", 5, 0, address, length) < 0) return Fail();
    usleep(300 * 1000);
  }
  std::printf("sent\n");
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int own = argc;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--") == 0) own = i;
  const int status = Probe(own, argv);
  if (own + 1 >= argc) return status;
  std::fflush(stdout);
  execv(argv[own + 1], argv + own + 1);
  std::printf("failed exec %s\n", argv[own + 1]);
  return 2;
}
