/*
 * Resolves a chosen program file to its canonical path and derives the byte-limited file name the
 * daemon compares rules with.
 */
#include "app/ui/editor/program_path.h"

#include <filesystem>
#include <system_error>

#include "driver/logic/connection_entry.h"

namespace kest {

std::optional<std::string> RealProgramPath(std::string_view chosen) {
  if (chosen.empty()) return std::nullopt;
  std::error_code error;
  const std::filesystem::path real =
      std::filesystem::canonical(std::filesystem::path(chosen), error);
  // canonical fails on a missing file, and is_regular_file turns down directories and devices; any
  // filesystem error gives no value.
  if (error || !std::filesystem::is_regular_file(real, error) || error) return std::nullopt;
  return real.string();
}

std::string DaemonProgramName(std::string_view realPath) {
  const std::size_t slash = realPath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? realPath : realPath.substr(slash + 1);
  if (name.size() <= pylo::kProcessNameSize) return std::string(name);
  // name[cut] is the first byte dropped. If it continues a UTF-8 character, the loop backs cut
  // onto that character's lead byte. So a three-byte character spanning cut-1 to cut+1 is dropped
  // whole, leaving cut-1 bytes.
  std::size_t cut = pylo::kProcessNameSize;
  // Back off over continuation bytes so the box never holds half a character.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

}  // namespace kest
