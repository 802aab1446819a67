// The system facts the about page shows: the operating system line and the memory size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kest {

// The name word of the operating system line.
inline constexpr char kSystemName[] = "Linux";

// The kernel release as the line shows it: "6.1.0-18-amd64" is major 6, minor 1, build 0
// (the patch number). The build is absent when the release stops after the minor number.
struct KernelVersion {
  int major = 0;
  int minor = 0;
  std::optional<int> build;
};

// Nothing when the release does not start with "major.minor".
std::optional<KernelVersion> ParseKernelRelease(std::string_view release);

// The PRETTY_NAME of an os-release text, unquoted, without control characters; empty when
// the text has none.
std::string OsReleasePrettyName(std::string_view osRelease);

// The operating system line:
//   "Linux 6.1 (Build 0: Debian GNU/Linux 12 (bookworm))"  with a pretty name,
//   "Linux 6.1 (Build 0)"                                    without one,
//   "Linux 6.1"                                              when the release has no patch,
//   "Linux 0.0"                                              when the release is unreadable.
std::string FormatSystemDescription(std::string_view release, std::string_view osRelease);

// The MemTotal of a /proc/meminfo text, in KB.
std::optional<std::uint64_t> ParseMemTotalKb(std::string_view meminfo);

// "16,384,256 KB": thousands separated by commas, suffix " KB".
std::string FormatMemoryKb(std::uint64_t kb);

struct SystemFacts {
  std::string description;                // FormatSystemDescription
  std::optional<std::uint64_t> memoryKb;  // absent when it cannot be read
};

// The facts of the system whose files sit under `root`: proc/sys/kernel/osrelease,
// etc/os-release (else usr/lib/os-release) and proc/meminfo. Under "/" uname and sysinfo
// stand in for the /proc files when those cannot be read.
SystemFacts ReadSystemFacts(const std::filesystem::path& root = "/");

}  // namespace kest
