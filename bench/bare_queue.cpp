// The yardstick for the daemon's throughput: the same queue with the same settings, letting
// every packet through with no logic at all. Runs until SIGTERM or SIGINT.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "driver/linux/netfilter_queue.h"

namespace {
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_queue QUEUE_NUMBER\n");
    return 2;
  }
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  pylo::NetfilterQueue queue(static_cast<std::uint16_t>(std::atoi(argv[1])));
  if (!queue.Open()) return 1;
  queue.Run([](const pylo::QueuedPacket&) { return pylo::Verdict::kAccept; }, gStop);
  return 0;
}
