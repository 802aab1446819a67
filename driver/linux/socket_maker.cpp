#include "driver/linux/socket_maker.h"

#include <unistd.h>

namespace pylo {

bool StillTheMaker(const SocketMaker& maker, std::uint64_t startTicks, std::uint64_t ticksPerSecond,
                   std::string_view command) {
  if (ticksPerSecond == 0) return false;
  const std::uint64_t nanosecondsPerTick = 1'000'000'000 / ticksPerSecond;
  if (maker.started == 0) return startTicks * nanosecondsPerTick <= maker.created;
  if (maker.started / nanosecondsPerTick != startTicks) return false;
  return maker.created / nanosecondsPerTick != startTicks || command == maker.command;
}

ProcessIdentity IdentifyMaker(const SocketMaker& maker, ProcProcessIdentifier& processes) {
  static const auto ticksPerSecond = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
  const auto before = processes.StartTicks(maker.processId);
  if (before &&
      StillTheMaker(maker, *before, ticksPerSecond, processes.CommandName(maker.processId))) {
    ProcessIdentity identity = processes.Identify(maker.processId);
    // Read again: the process may have gone, and its id been taken, while it was being named.
    if (processes.StartTicks(maker.processId) == before) {
      if (identity.name.empty()) identity.name = maker.command;
      return identity;
    }
  }
  return {maker.command, std::nullopt, maker.processId};
}

ProcessIdentity MakerNames::Name(const SocketMaker& maker) {
  // Without its start time a maker cannot be told from a later process with its id.
  if (maker.started == 0) return IdentifyMaker(maker, processes_);
  Key key{maker.processId, maker.started, maker.command};
  {
    std::lock_guard lock(mutex_);
    if (const auto it = known_.find(key); it != known_.end()) return it->second;
  }
  ProcessIdentity identity = IdentifyMaker(maker, processes_);
  // Only a maker found running is worth keeping: one that has gone costs one read.
  if (!identity.imagePath) return identity;
  std::lock_guard lock(mutex_);
  if (known_.size() >= kLimit) known_.clear();
  known_.emplace(std::move(key), identity);
  return identity;
}

}  // namespace pylo
