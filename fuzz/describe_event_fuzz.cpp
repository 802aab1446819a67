// Any 220 bytes the daemon might send, described as the desktop program shows and logs them.
// Promises checked besides staying inside the record:
//  - only kinds 1, 2 and 3 give a text, and it starts with the date and time;
//  - log records end with their length piece, questions name the program path after the time;
//  - the program path of a question's endpoint is never empty.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/link/event_description.h"

namespace kest {
namespace {

class FuzzClock final : public Clock {
 public:
  QDateTime Now() const override { return QDateTime(QDate(2005, 3, 7), QTime(14, 5, 9)); }
};

void Check(bool promise) {
  if (!promise) std::abort();
}

}  // namespace
}  // namespace kest

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kest;
  const auto record = pylo::DecodeFilterEvent(std::as_bytes(std::span(data, size)));
  if (!record) return 0;
  const FuzzClock clock;
  const PacketRuleNameLookup ruleName = [](std::uint32_t id) {
    return id % 2 ? "rule " + std::to_string(id) : std::string();
  };
  const std::string text = DescribeEvent(*record, ruleName, "/q", clock);
  const std::uint32_t kind = record->kind;
  constexpr std::string_view kWhen = "2005-03-07 14:05:09";
  if (kind < 1 || kind > 3) {
    Check(text.empty());
    return 0;
  }
  Check(std::string_view(text).starts_with(kWhen));
  if (kind == 2) {
    Check(std::string_view(text).substr(kWhen.size()).starts_with(" /q "));
  } else {
    Check(text[kWhen.size()] == '(');
    Check(std::string_view(text).ends_with(" 个字节"));
  }
  const auto entry = pylo::DecodeConnectionEntry(std::as_bytes(std::span(record->details)));
  Check(entry.has_value());
  const std::string path = ResolveProcessPath(
      *entry, [](std::uint32_t key) { return key % 3 ? std::string() : "/daemon"; },
      [](std::uint32_t pid) -> std::optional<std::string> {
        if (pid % 5) return std::nullopt;
        return "/proc";
      });
  Check(!path.empty());
  return 0;
}
