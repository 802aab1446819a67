// The yardstick for the daemon's throughput: the same queue with the same settings, letting
// every packet through with no logic at all. Runs until SIGTERM or SIGINT. A second argument
// turns one setting off: no-gso, no-batch, small-buffer or whole-packets.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "driver/linux/netfilter_queue.h"

namespace {
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr,
                 "usage: bare_queue QUEUE_NUMBER [no-gso|no-batch|small-buffer|whole-packets]\n");
    return 2;
  }
  pylo::QueueTuning tuning;
  const char* off = argc == 3 ? argv[2] : "";
  if (std::strcmp(off, "no-gso") == 0) tuning.gso = false;
  if (std::strcmp(off, "no-batch") == 0) tuning.batchVerdicts = false;
  if (std::strcmp(off, "small-buffer") == 0) tuning.largeBuffer = false;
  if (std::strcmp(off, "whole-packets") == 0) tuning.headersOnly = false;
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  pylo::NetfilterQueue queue(static_cast<std::uint16_t>(std::atoi(argv[1])), tuning);
  if (!queue.Open()) return 1;
  queue.Run([](const pylo::QueuedPacket&) { return pylo::Verdict::kAccept; }, gStop);
  return 0;
}
