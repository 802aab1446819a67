// What the network neighbourhood's tree shows: the text of a node from the name the network
// gave, the picture of a node by its depth, and what a double click opens.
#pragma once

#include <string>
#include <string_view>

namespace kest {

// Depths, counting the root as 1; a node's image index is its depth.
enum NetDepth : int {
  kNetRootDepth = 1,
  kNetProviderDepth = 2,
  kNetGroupDepth = 3,
  kNetComputerDepth = 4,
  kNetShareDepth = 5,
};

inline constexpr char kNetRootText[] = "整个网络";
// No node text is longer than this, in characters.
inline constexpr std::size_t kNetTextLimit = 200;

// The name as a text that can be shown: valid UTF-8, every invalid byte and every control
// character replaced by U+FFFD. Names come from any server on the network.
std::u32string CleanNetworkName(std::string_view raw);
std::string ToUtf8(std::u32string_view text);

// The node text of a resource whose remote name is `remoteName` at `depth`: "\\PC1" shows
// as PC1, "\\PC1\docs" at the share depth as docs; at most kNetTextLimit characters.
std::string NetNodeText(std::string_view remoteName, int depth);

// The remote names the way the tree's rule reads them: "\\" + computer for a computer,
// "\\" + computer + "\" + share for a share; other levels are their plain names.
std::string ComputerRemoteName(std::string_view computer);
std::string ShareRemoteName(std::string_view computer, std::string_view share);

// Every byte but letters, digits and "-._~" as %XX: a name stays one piece of an smb:// URL.
std::string PercentEncodedName(std::string_view name);

inline int NetImageIndex(int depth) { return depth; }

// The address a double click opens: smb://computer for a computer node, smb://computer/share
// for a share node, with every name percent-encoded so that no "/", "?" or "#" in a name
// changes what is opened; empty for every other depth or an empty computer name.
std::string NetOpenAddress(int depth, std::string_view computer, std::string_view share);

}  // namespace kest
