// What the network neighbourhood's walk asks of the network: the workgroups, the computers of
// a workgroup and the shares of a computer. The SMB implementation lives in smb_browser.h;
// tests give their own.
#pragma once

#include <string>
#include <vector>

namespace kest {

enum class BrowseEnd {
  kComplete,    // every name was listed
  kCannotOpen,  // the level could not be opened: the resource has no children
  kBroken,      // the listing broke off after `names`: the whole walk ends
};

struct BrowseListing {
  std::vector<std::string> names;  // as the network gave them, bytes unchecked
  BrowseEnd end = BrowseEnd::kComplete;
};

class NetworkBrowser {
 public:
  virtual ~NetworkBrowser() = default;

  // The network provider's name: the node below "整个网络".
  virtual std::string ProviderName() const = 0;
  virtual BrowseListing Workgroups() = 0;
  virtual BrowseListing Computers(const std::string& workgroup) = 0;
  virtual BrowseListing Shares(const std::string& computer) = 0;
};

}  // namespace kest
