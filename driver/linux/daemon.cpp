#include "driver/linux/daemon.h"

#include <grp.h>
#include <net/if.h>
#include <sys/utsname.h>

#include <cstdio>
#include <string_view>

#include "driver/linux/log.h"

namespace pylo {
namespace {

std::optional<gid_t> GroupId(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const group* entry = getgrnam(name.c_str());
  if (!entry) {
    LogInfo("group \"%s\" does not exist: only root may use the control socket", name.c_str());
    return std::nullopt;
  }
  return entry->gr_gid;
}

NetfilterHookOptions HookOptions(const DaemonOptions& options) {
  NetfilterHookOptions hook;
  hook.queueNumber = options.queueNumber;
  hook.iptables = options.iptables;
  hook.ip6tables = options.ip6tables;
  return hook;
}

QueueTuning QueueTuningOf(const DaemonOptions& options) {
  QueueTuning tuning;
  tuning.failOpen = !options.dropWhenFull;
  tuning.spin = std::chrono::microseconds(options.queueSpinMicroseconds);
  return tuning;
}

}  // namespace

Daemon::Daemon(DaemonOptions options)
    : options_(std::move(options)),
      core_(clock_, transport_),
      hook_(runner_, HookOptions(options_)),
      queue_(options_.queueNumber, QueueTuningOf(options_)) {}

Daemon::~Daemon() { Stop(); }

bool Daemon::Start() {
  utsname system{};
  unsigned major = 0, minor = 0;
  if (uname(&system) == 0 && std::sscanf(system.release, "%u.%u", &major, &minor) == 2)
    core_.platform.SetStackVersion(major, minor);

  if (!StartPacketHook()) {
    Stop();
    return false;
  }
  StartSocketWatcher();
  control_ = std::make_unique<ControlSocketServer>(
      core_, ControlSocketOptions{options_.socketPath, GroupId(options_.group)});
  if (!control_->Start()) {
    Stop();
    return false;
  }
  return true;
}

bool Daemon::StartPacketHook() {
  if (!queue_.Open()) return false;
  // Owners are recorded from before the first packet is queued, so none is missed.
  socketLayer_.StartOwnerLookup(options_.ownerHook ? OwnerLookup::kHook : OwnerLookup::kScan);
  packets_ = std::make_unique<PacketPath>(core_, requests_, if_nametoindex("lo"));
  queueThread_ = std::thread([this] {
    queue_.Run([this](const QueuedPacket& packet) { return packets_->Decide(packet); }, stopping_,
               [this] { requests_.BeforeBatch(); });
  });
  // The queue is read before any packet is sent to it.
  if (!hook_.Install()) return false;
  CountInterfaces();
  return true;
}

void Daemon::CountInterfaces() {
  // The adapter bindings of the statistics record: the interfaces whose frames are judged.
  struct if_nameindex* interfaces = if_nameindex();
  if (!interfaces) return;
  for (const struct if_nameindex* it = interfaces; it->if_index != 0; ++it)
    if (std::string_view(it->if_name) != "lo") core_.platform.CountAdapterBinding();
  if_freenameindex(interfaces);
}

void Daemon::Stop() {
  if (control_) {
    control_->Stop();
    control_.reset();
  }
  StopSocketWatcher();
  StopPacketHook();
}

void Daemon::StartSocketWatcher() {
  // Sockets the system no longer lists are closed: their entries go.
  sweepThread_ = std::thread([this] {
    std::unique_lock lock(sweepMutex_);
    while (!sweepWake_.wait_for(lock, std::chrono::seconds(2), [this] { return sweepStop_; })) {
      lock.unlock();
      requests_.Sweep();
      ReportUnseenPackets();
      lock.lock();
    }
    ReportUnseenPackets();
  });
}

void Daemon::ReportUnseenPackets() {
  const std::uint64_t unseen = queue_.UnseenPackets();
  if (unseen == reportedUnseen_) return;
  LogError("netfilter queue overloaded: %llu packets %s without being judged (%llu since start)",
           static_cast<unsigned long long>(unseen - reportedUnseen_),
           options_.dropWhenFull ? "dropped" : "passed", static_cast<unsigned long long>(unseen));
  reportedUnseen_ = unseen;
  // Passed without judging, as the statistics record counts unjudged indications.
  if (!options_.dropWhenFull) core_.platform.SetUnseenPackets(unseen);
}

void Daemon::StopSocketWatcher() {
  {
    std::lock_guard lock(sweepMutex_);
    sweepStop_ = true;
  }
  sweepWake_.notify_all();
  if (sweepThread_.joinable()) sweepThread_.join();
}

void Daemon::StopPacketHook() {
  // The rules go first, so nothing more is queued while the queue is taken down.
  hook_.Remove();
  stopping_ = true;
  if (queueThread_.joinable()) queueThread_.join();
  // Parked requests are let go, fetched or not, while their packets can still get a verdict:
  // the daemon fails open, and a closing queue drops what it holds.
  core_.events.ReleaseParked();
  queue_.Close();
  socketLayer_.StopOwnerLookup();
}

}  // namespace pylo
