// The process that made a socket, as the socket creation hook saw it, and who that is now: a
// process id can be taken by a new process once the maker has gone, and the new one must not
// be named the socket's owner.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "driver/linux/proc_process_identifier.h"

namespace pylo {

struct SocketMaker {
  std::uint32_t processId = 0;
  std::string command;        // the kernel's short command name at the time
  std::uint64_t created = 0;  // boot clock, ns
  std::uint64_t started = 0;  // the process's start, boot clock ns; 0 when unknown
};

// Whether the process now at the maker's id, started at `startTicks` (clock ticks since boot,
// as /proc/PID/stat gives it) and called `command`, is the socket's maker. The maker's own
// start, where known, must be that very tick; a maker that made the socket within its first
// tick may have gone and left its id to a process started in the same tick, so there the name
// must match too. Without the maker's start, a process that started after the socket was made
// cannot have made it.
bool StillTheMaker(const SocketMaker& maker, std::uint64_t startTicks, std::uint64_t ticksPerSecond,
                   std::string_view command);

// The maker named from /proc while it still runs under its id; once it has gone, or its id
// belongs to another process, the command name it had when it made the socket, with no path.
ProcessIdentity IdentifyMaker(const SocketMaker& maker, ProcProcessIdentifier& processes);

// Makers already named. A process is known by its id and start time together, which no other
// process ever shares, so a program that opens many sockets is read from /proc once. The name
// it had is part of the key too: an exec renames the process and is read afresh.
class MakerNames {
 public:
  explicit MakerNames(ProcProcessIdentifier& processes) : processes_(processes) {}
  ProcessIdentity Name(const SocketMaker& maker);

 private:
  static constexpr std::size_t kLimit = 4096;  // forgotten all at once when reached

  struct Key {
    std::uint32_t processId;
    std::uint64_t started;
    std::string command;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<std::uint64_t>()(key.started * 31 + key.processId) ^
             std::hash<std::string>()(key.command);
    }
  };

  ProcProcessIdentifier& processes_;
  std::mutex mutex_;
  std::unordered_map<Key, ProcessIdentity, KeyHash> known_;
};

}  // namespace pylo
