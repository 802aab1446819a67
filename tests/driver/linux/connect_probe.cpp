// A program for the end-to-end tests to be judged as: connects over TCP or sends UDP to an
// address and port, and says how it went.
//   connect_probe tcp ADDRESS PORT      prints "connected" or "failed <errno name>"
//   connect_probe udp ADDRESS PORT      sends twice, 300 ms apart; prints "sent" or "failed ..."
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: connect_probe tcp|udp ADDRESS PORT\n");
    return 2;
  }
  const std::string kind = argv[1];
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[3])));
  if (inet_pton(AF_INET, argv[2], &peer.sin_addr) != 1) return 2;
  const auto* address = reinterpret_cast<const sockaddr*>(&peer);

  const int fd = socket(AF_INET, kind == "udp" ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (kind == "tcp") {
    if (connect(fd, address, sizeof peer) != 0) {
      std::printf("failed %s\n", strerrorname_np(errno));
      return 1;
    }
    std::printf("connected\n");
    return 0;
  }
  for (int i = 0; i < 2; ++i) {
    if (sendto(fd, "probe", 5, 0, address, sizeof peer) < 0) {
      std::printf("failed %s\n", strerrorname_np(errno));
      return 1;
    }
    usleep(300 * 1000);
  }
  std::printf("sent\n");
  return 0;
}
