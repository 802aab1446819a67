// The daemon as a system service: registering it with systemd, and starting it when the
// desktop program finds it not running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/link/driver_link.h"
#include "app/link/program_folder.h"

namespace kest {

inline constexpr char kServiceUnitName[] = "pylo_slot.service";
inline constexpr char kDefaultSocketPath[] = "/run/pylo_slot";
inline constexpr char kDefaultUnitFolder[] = "/etc/systemd/system";
inline constexpr char kDaemonFileName[] = "pylo";
inline constexpr std::chrono::milliseconds kServiceStartWait{500};

// What installing and starting the daemon ask of the system. Programs are run from an
// argument list, never through a shell.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;

  // Whether systemd manages this machine.
  virtual bool ServiceManagerRunning() = 0;
  // Runs argv[0] (a path, or a bare name looked up in the system's own program folders, never
  // in $PATH) and waits for it; true when it exited with status 0.
  virtual bool Run(const std::vector<std::string>& argv) = 0;
  // Whether this process may start the daemon from `program` itself.
  virtual bool MayStartDaemon(const std::string& program) = 0;
  // Starts argv[0] (an absolute path) in a session of its own, holding none of our
  // descriptors, and does not wait for it; true when the program was started.
  virtual bool StartDetached(const std::vector<std::string>& argv) = 0;
  virtual void Wait(std::chrono::milliseconds duration) = 0;
};

class SystemServiceControl final : public ServiceControl {
 public:
  bool ServiceManagerRunning() override;
  bool Run(const std::vector<std::string>& argv) override;
  // Only root, and only a program that nobody but root can change.
  bool MayStartDaemon(const std::string& program) override;
  bool StartDetached(const std::vector<std::string>& argv) override;
  void Wait(std::chrono::milliseconds duration) override;
};

// Whether `program` is an executable regular file (not a link) that, with its folder, belongs
// to `owner` and cannot be written by anyone else.
bool ProgramOnlyOwnerCanChange(const std::string& program, uid_t owner);

// The unit that starts `programFolder` + "pylo", or nothing when that path cannot be put
// into a unit safely (not absolute, control characters, '$').
std::optional<std::string> ServiceUnitText(const std::string& programFolder);

// Writes the unit into `unitFolder` (all or nothing) and has systemd load and enable it.
// False when the unit already exists, cannot be written or is not taken up; a unit that was
// written but not taken up is removed again.
bool InstallDriver(ServiceControl& services, const std::string& unitFolder = kDefaultUnitFolder,
                   const std::string& programFolder = ProgramFolder());

// Connects `link` to the daemon's socket. When nobody listens, starts the daemon (through
// systemd where it runs, else the program folder's "pylo" when this process may), waits
// 500 ms and connects once more.
bool OpenDriver(DriverLink& link, ServiceControl& services,
                const std::string& socketPath = kDefaultSocketPath,
                const std::string& programFolder = ProgramFolder());

}  // namespace kest
