// TCP connections a second between two network namespaces, and the descriptor load of a busy
// desktop, for bench/daemon_connections.sh.
//   connection_rate serve ADDRESS PORT         accepts and closes connections until killed
//   connection_rate connect ADDRESS PORT SECS  connects one after the other; prints the rate
//   connection_rate hold PROCESSES DESCRIPTORS processes holding that many descriptors each,
//                                              until SIGTERM; prints "ready" once they are
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

sockaddr_in AddressOf(const char* address, const char* port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
  inet_pton(AF_INET, address, &where.sin_addr);
  return where;
}

int Serve(const sockaddr_in& where) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
      listen(listener, 4096) != 0) {
    std::perror("serve");
    return 1;
  }
  for (;;) {
    const int client = accept(listener, nullptr, nullptr);
    if (client >= 0) close(client);
  }
}

int Connect(const sockaddr_in& where, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  long made = 0, failed = 0;
  // A reset close leaves no TIME_WAIT behind, so ports never run out.
  const linger reset{1, 0};
  while (Clock::now() < end) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0)
      ++made;
    else
      ++failed;
    setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(s);
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.1f %ld\n", static_cast<double>(made) / elapsed, failed);
  return 0;
}

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

int Hold(int processes, int descriptors) {
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      for (int d = 0; d < descriptors; ++d) open("/dev/null", O_RDONLY);
      pause();
      _exit(0);
    }
    if (child > 0) children.push_back(child);
  }
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  sleep(1);  // the last children open theirs
  std::printf("ready\n");
  std::fflush(stdout);
  while (!gStop) pause();
  for (const pid_t child : children) kill(child, SIGKILL);
  for (const pid_t child : children) waitpid(child, nullptr, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 4) return Serve(AddressOf(argv[2], argv[3]));
  if (mode == "connect" && argc == 5)
    return Connect(AddressOf(argv[2], argv[3]), std::atof(argv[4]));
  if (mode == "hold" && argc == 4) return Hold(std::atoi(argv[2]), std::atoi(argv[3]));
  std::fprintf(stderr,
               "usage: connection_rate serve ADDRESS PORT | connect ADDRESS PORT SECONDS | "
               "hold PROCESSES DESCRIPTORS\n");
  return 2;
}
