// The main window's fourteen pages: what selects them and what they say at their top.
#pragma once

#include <array>
#include <string_view>

namespace kest {

enum PageIndex : int {
  kStatusPage = 0,
  kAppRulesPage = 1,
  kPacketRulesPage = 2,
  kLogPage = 3,
  kProgramsPage = 4,
  kPortsPage = 5,
  kConnectionsPage = 6,
  kSettingsPage = 7,
  kNeighbourhoodPage = 8,
  kTracePage = 9,
  kAboutPage = 10,
  kSharesPage = 11,
  kNewsPage = 12,
  kUpdatePage = 13,
};
inline constexpr int kPageCount = 14;

struct PageInfo {
  std::string_view name;         // the page's object name, as the language file knows it
  std::string_view title;        // toolbar hint or menu caption
  std::string_view description;  // the line at the page's top; empty when it has none
};

// Indexed by PageIndex.
extern const std::array<PageInfo, kPageCount> kPages;

}  // namespace kest
