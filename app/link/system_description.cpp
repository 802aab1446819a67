/*
 * Turns kernel release, os-release and meminfo texts, each capped in size, into the about page's
 * two facts. The parsers take string_views and never touch files, so they can be fed any text.
 * ReadSystemFacts does the reading under a chosen root and falls back to uname and sysinfo only
 * when that root is "/" and the /proc files give nothing.
 */
#include "app/link/system_description.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <charconv>
#include <fstream>

namespace kest {
namespace {

// Far above any real os-release or meminfo; a larger file is not what we expect to read.
constexpr std::size_t kMaxFactFileBytes = 64 * 1024;

// Reads the decimal number at the front of `text` and drops it from `text`.
template <typename Number>
std::optional<Number> TakeNumber(std::string_view& text) {
  // Digits only: from_chars would take a sign too.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  Number value{};
  // On overflow from_chars reports an error, so a number too large for Number gives nothing rather
  // than a wrapped value.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{}) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// The value of one os-release assignment, with shell-like quoting undone.
std::string UnquoteValue(std::string_view value) {
  std::string out;
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
    const char quote = value.front();
    // A missing closing quote keeps everything to the end of the value. Inside double quotes a
    // backslash takes the next character literally, so "a\"b" gives a"b; single quotes keep every
    // byte as it is.
    for (std::size_t i = 1; i < value.size() && value[i] != quote; ++i) {
      if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
  } else {
    out = value;
    // Unquoted values lose trailing blanks and the CR that a CRLF line end leaves.
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r'))
      out.pop_back();
  }
  // One line on the page: nothing in it may break or hide the line.
  std::erase_if(out, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  return out;
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte past the limit is asked for, so a file of exactly the limit is accepted while a
  // longer one shows up as too long and is refused.
  std::string text(kMaxFactFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxFactFileBytes) return std::nullopt;
  return text;
}

std::string UnameRelease() {
  utsname names{};
  if (::uname(&names) != 0) return {};
  return names.release;
}

std::optional<std::uint64_t> SysinfoMemoryKb() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  // A mem_unit of 0 counts as 1 byte. With totalram 4,000,000 and mem_unit 4096 the result is
  // 16,000,000 KB.
  const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  return static_cast<std::uint64_t>(info.totalram) * unit / 1024;
}

}  // namespace

std::optional<KernelVersion> ParseKernelRelease(std::string_view release) {
  KernelVersion version;
  const auto major = TakeNumber<int>(release);
  // "6" alone, or "x.1", has no major.minor and gives nothing.
  if (!major || !TakeChar(release, '.')) return std::nullopt;
  const auto minor = TakeNumber<int>(release);
  if (!minor) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  // "6.1.0-18-amd64" gives build 0 and ignores "-18-amd64". "6.1." takes the dot but finds no
  // digits, so the build stays absent.
  if (TakeChar(release, '.')) version.build = TakeNumber<int>(release);
  return version;
}

std::string OsReleasePrettyName(std::string_view osRelease) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  std::string pretty;
  while (!osRelease.empty()) {
    const std::size_t end = osRelease.find('\n');
    std::string_view line = osRelease.substr(0, end);
    // A last line without a newline is taken whole, and the loop ends with it.
    osRelease.remove_prefix(end == std::string_view::npos ? osRelease.size() : end + 1);
    // A later assignment wins, as when the file is sourced by a shell.
    if (line.starts_with(kKey)) pretty = UnquoteValue(line.substr(kKey.size()));
  }
  return pretty;
}

std::string FormatSystemDescription(std::string_view release, std::string_view osRelease) {
  const std::string name = kSystemName;
  const auto version = ParseKernelRelease(release);
  if (!version) return name + " 0.0";
  std::string line =
      name + " " + std::to_string(version->major) + "." + std::to_string(version->minor);
  // The pretty name is shown only inside the build parentheses, so a release without a patch
  // number drops it as well.
  if (!version->build) return line;
  line += " (Build " + std::to_string(*version->build);
  const std::string pretty = OsReleasePrettyName(osRelease);
  if (!pretty.empty()) line += ": " + pretty;
  return line + ")";
}

std::optional<std::uint64_t> ParseMemTotalKb(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemTotal:";
  std::size_t at = 0;
  // Each step jumps to the start of the next line, so "MemTotal:" counts only when it begins a
  // line.
  while (at < meminfo.size() && !meminfo.substr(at).starts_with(kKey)) {
    at = meminfo.find('\n', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  // Reached for an empty text, or when a final newline comes with no MemTotal line before it.
  if (at >= meminfo.size()) return std::nullopt;
  std::string_view rest = meminfo.substr(at + kKey.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return TakeNumber<std::uint64_t>(rest);
}

std::string FormatMemoryKb(std::uint64_t kb) {
  const std::string digits = std::to_string(kb);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it. For 16384256 (8
    // digits) that is before indexes 2 and 5, giving "16,384,256".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + " KB";
}

SystemFacts ReadSystemFacts(const std::filesystem::path& root) {
  // Only the real root may use uname and sysinfo: under any other root they would describe the
  // running machine rather than the files there.
  const bool realRoot = std::filesystem::path(root) == "/";
  std::string release = ReadSmallFile(root / "proc/sys/kernel/osrelease").value_or("");
  if (release.empty() && realRoot) release = UnameRelease();
  auto osRelease = ReadSmallFile(root / "etc/os-release");
  if (!osRelease) osRelease = ReadSmallFile(root / "usr/lib/os-release");

  SystemFacts facts;
  facts.description = FormatSystemDescription(release, osRelease.value_or(""));
  if (const auto meminfo = ReadSmallFile(root / "proc/meminfo"))
    facts.memoryKb = ParseMemTotalKb(*meminfo);
  if (!facts.memoryKb && realRoot) facts.memoryKb = SysinfoMemoryKb();
  return facts;
}

}  // namespace kest
