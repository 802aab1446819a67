// The network neighbourhood over SMB, through libsmbclient: smb:// lists the workgroups,
// smb://GROUP the computers of a workgroup, smb://COMPUTER the shares of a computer. Used by
// one thread at a time: the walk's.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/network/network_browser.h"

namespace kest {

inline constexpr char kSmbProviderName[] = "SMB Network";

struct SmbBrowserSetup {
  // The client's smb.conf (workgroup, interfaces, name resolution); empty: libsmbclient's own
  // search (~/.smb/smb.conf, then the system's).
  std::string clientConfig;
  // Every request waits at most this long for a connection or an answer, so that a computer
  // that does not answer costs seconds, not minutes.
  int timeoutMilliseconds = 5000;
  // Shares whose name ends in "$" are left out unless asked for.
  bool includeHidden = false;
};

class SmbBrowser : public NetworkBrowser {
 public:
  explicit SmbBrowser(SmbBrowserSetup setup);
  ~SmbBrowser() override;
  SmbBrowser(const SmbBrowser&) = delete;
  SmbBrowser& operator=(const SmbBrowser&) = delete;

  // False when libsmbclient could not be set up: every listing then cannot be opened.
  bool Ready() const;

  std::string ProviderName() const override;
  BrowseListing Workgroups() override;
  BrowseListing Computers(const std::string& workgroup) override;
  BrowseListing Shares(const std::string& computer) override;

 private:
  struct Contexts;
  SmbBrowserSetup setup_;
  std::unique_ptr<Contexts> contexts_;
};

// Browsers of the SMB network with this client configuration, one for each walk.
std::function<std::unique_ptr<NetworkBrowser>()> SmbBrowsers(std::string clientConfig);

// "smb://" + the percent-encoded name (nothing in a name can reach past its own level).
std::string SmbUrl(const std::string& name);

}  // namespace kest
