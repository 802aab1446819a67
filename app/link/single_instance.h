// One desktop program per user: the first instance holds a lock that later ones find taken.
#pragma once

#include <optional>
#include <string>

namespace kest {

inline constexpr char kInstanceLockName[] = "I am fire wall";

// The folder that holds the lock: $XDG_RUNTIME_DIR when it is set to an absolute path, else
// `fallbackRoot` + "/kest-<uid>", made 0700 when missing and used only when it is a folder (not
// a link) of this user that nobody else may write. Nothing when neither is usable.
std::optional<std::string> RuntimeFolderFrom(const char* xdgRuntimeDir,
                                             const std::string& fallbackRoot);
// The same from this process's environment, falling back under /tmp.
std::optional<std::string> RuntimeFolder();

// Holds "I am fire wall.lock" in the runtime folder with an exclusive flock for its whole
// life; the lock goes with the process, however it ends.
class SingleInstance {
 public:
  SingleInstance();  // in RuntimeFolder()
  explicit SingleInstance(std::optional<std::string> folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock (or keeps it when this object holds it already). False when another
  // holder has it, or when there is no usable lock file.
  bool Acquire();
  // Whether the last Acquire failed because another instance holds the lock, as opposed to
  // there being no lock file to take.
  bool HeldByAnother() const { return heldByAnother_; }
  std::optional<std::string> LockPath() const;

 private:
  std::optional<std::string> folder_;
  int fd_ = -1;
  bool heldByAnother_ = false;
};

}  // namespace kest
