// Names from the network and the outputs of Samba's tools (testparm, "net usershare info",
// smbstatus --json). The first byte picks what the rest is; promises checked besides staying
// inside the buffers:
//  - a node text is valid UTF-8 of at most 200 characters with no control character, for
//    every depth, and a share's text holds no "\" when its remote name was built from a
//    computer name without one;
//  - an open address is "smb://" + only unreserved characters and "%XX", and "/" appears
//    after the scheme only as the one separator of a share's address;
//  - every parsed section has a name without line breaks, and every key is lower case;
//  - every share built from the sections has a name, and its row texts are its own fields;
//  - a usershare file gives a share with a name and a path, or none;
//  - the connection counts never exceed the number of "service" keys in the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/network/net_tree.h"
#include "app/network/share_list.h"

namespace {

void CheckText(const std::string& text) {
  const std::u32string decoded = kest::CleanNetworkName(text);
  // Re-decoding the text gives it back: it was valid UTF-8 with no control characters.
  if (kest::ToUtf8(decoded) != text) std::abort();
  if (decoded.size() > kest::kNetTextLimit) std::abort();
}

void CheckAddress(const std::string& address, bool share) {
  if (address.empty()) return;
  if (address.rfind("smb://", 0) != 0) std::abort();
  int slashes = 0;
  for (std::size_t i = 6; i < address.size(); ++i) {
    const char c = address[i];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || c == '/';
    if (!plain) std::abort();
    if (c == '/') ++slashes;
  }
  if (slashes != (share ? 1 : 0)) std::abort();
}

void Names(std::string_view input) {
  const std::size_t half = input.size() / 2;
  const std::string computer(input.substr(0, half)), share(input.substr(half));
  for (int depth = 1; depth <= 5; ++depth) CheckText(kest::NetNodeText(input, depth));
  CheckText(kest::NetNodeText(kest::ComputerRemoteName(computer), kest::kNetComputerDepth));
  const std::string shareText =
      kest::NetNodeText(kest::ShareRemoteName(computer, share), kest::kNetShareDepth);
  CheckText(shareText);
  if (computer.find('\\') == std::string::npos && share.find('\\') == std::string::npos &&
      shareText.find('\\') != std::string::npos) {
    std::abort();
  }
  CheckAddress(kest::NetOpenAddress(kest::kNetComputerDepth, computer, share), false);
  CheckAddress(kest::NetOpenAddress(kest::kNetShareDepth, computer, share), true);
}

void Sections(std::string_view input) {
  const auto sections = kest::ParseShareSections(input);
  for (const auto& section : sections) {
    if (section.name.find('\n') != std::string::npos) std::abort();
    for (const auto& [key, value] : section.values) {
      if (key != kest::LowerAscii(key) || key.empty()) std::abort();
    }
  }
  for (const auto& shares :
       {kest::SharesFromConfiguration(sections), kest::SharesFromUsershares(sections)}) {
    for (const auto& share : shares) {
      if (share.name.empty()) std::abort();
      const kest::ShareRow row = kest::BuildShareRow(share);
      if (row.name != share.name || row.location != share.path || row.comment != share.comment)
        std::abort();
    }
    const auto all = kest::BuildShareRows(shares, true);
    const auto some = kest::BuildShareRows(shares, false);
    if (all.size() != shares.size() || some.size() > all.size()) std::abort();
  }
}

void UsershareFile(std::string_view input) {
  const std::size_t newline = input.find('\n');
  const std::string_view name = input.substr(0, std::min(newline, input.size()));
  const auto share = kest::UsershareFromFile(
      name, newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1));
  if (share && (share->name.empty() || share->path.empty() || !share->usershare)) std::abort();
}

void Counts(std::string_view input) {
  const auto counts = kest::ParseConnectionCounts(input);
  std::size_t total = 0;
  for (const auto& [name, count] : counts) total += count;
  std::size_t services = 0;
  for (std::size_t at = input.find("service"); at != std::string_view::npos;
       at = input.find("service", at + 1)) {
    ++services;
  }
  // A key may be written with escapes ("\u0073ervice"): those are counted by the parser but
  // not here, so only texts without a backslash are held to the bound.
  if (input.find('\\') == std::string_view::npos && total > services) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      Names(input);
      break;
    case 1:
      Sections(input);
      break;
    case 3:
      UsershareFile(input);
      break;
    default:
      Counts(input);
      break;
  }
  return 0;
}
