#include "app/network/smb_browser.h"

#include <libsmbclient.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "app/network/net_tree.h"

namespace kest {
namespace {

// No one is asked for a password: the neighbourhood is browsed as a guest.
void AnonymousLogin(SMBCCTX*, const char*, const char*, char* workgroup, int, char* user,
                    int userLength, char* password, int passwordLength) {
  (void)workgroup;
  if (userLength > 0) user[0] = '\0';
  if (passwordLength > 0) password[0] = '\0';
}

SMBCCTX* MakeContext(const SmbBrowserSetup& setup) {
  SMBCCTX* context = smbc_new_context();
  if (context == nullptr) return nullptr;
  smbc_setDebug(context, 0);
  smbc_setFunctionAuthDataWithContext(context, AnonymousLogin);
  smbc_setTimeout(context, setup.timeoutMilliseconds);
  smbc_setOptionUseKerberos(context, false);
  smbc_setOptionFallbackAfterKerberos(context, true);
  if (smbc_init_context(context) == nullptr) {
    smbc_free_context(context, 1);
    return nullptr;
  }
  if (!setup.clientConfig.empty() &&
      smbc_setConfiguration(context, setup.clientConfig.c_str()) != 0) {
    smbc_free_context(context, 1);
    return nullptr;
  }
  return context;
}

bool IsHidden(const std::string& name) { return !name.empty() && name.back() == '$'; }

}  // namespace

// Browsing the workgroups and their computers asks the master browsers for their lists, which
// only SMB1 carries; the shares are listed over SMB2 and later. Each has a context of its own,
// so that no connection made for browsing is reused for a computer's shares.
struct SmbBrowser::Contexts {
  SMBCCTX* browse = nullptr;
  SMBCCTX* shares = nullptr;
  ~Contexts() {
    if (browse != nullptr) smbc_free_context(browse, 1);
    if (shares != nullptr) smbc_free_context(shares, 1);
  }
};

std::function<std::unique_ptr<NetworkBrowser>()> SmbBrowsers(std::string clientConfig) {
  return [clientConfig]() -> std::unique_ptr<NetworkBrowser> {
    SmbBrowserSetup setup;
    setup.clientConfig = clientConfig;
    return std::make_unique<SmbBrowser>(setup);
  };
}

std::string SmbUrl(const std::string& name) { return "smb://" + PercentEncodedName(name); }

SmbBrowser::SmbBrowser(SmbBrowserSetup setup)
    : setup_(std::move(setup)), contexts_(std::make_unique<Contexts>()) {
  contexts_->browse = MakeContext(setup_);
  contexts_->shares = MakeContext(setup_);
}

SmbBrowser::~SmbBrowser() = default;

bool SmbBrowser::Ready() const {
  return contexts_->browse != nullptr && contexts_->shares != nullptr;
}

std::string SmbBrowser::ProviderName() const { return kSmbProviderName; }

namespace {

// The named entries of one level whose type is one of `types`; names ending in "$" only
// with `keepHidden`.
BrowseListing List(SMBCCTX* context, const std::string& url, std::initializer_list<unsigned> types,
                   bool keepHidden) {
  BrowseListing listing;
  SMBCFILE* dir =
      context == nullptr ? nullptr : smbc_getFunctionOpendir(context)(context, url.c_str());
  if (dir == nullptr) {
    listing.end = BrowseEnd::kCannotOpen;
    return listing;
  }
  // The whole level arrives with the opening; reading it asks the network nothing more.
  while (const smbc_dirent* entry = smbc_getFunctionReaddir(context)(context, dir)) {
    const std::string name(entry->name, ::strnlen(entry->name, entry->namelen + 1));
    const bool wanted = std::find(types.begin(), types.end(), entry->smbc_type) != types.end();
    if (wanted && !name.empty() && (keepHidden || !IsHidden(name))) listing.names.push_back(name);
  }
  smbc_getFunctionClosedir(context)(context, dir);
  return listing;
}

// The protocol choice is the library's, not the context's: it is set before every level.
SMBCCTX* BrowsingOverSmb1(SMBCCTX* context) {
  if (context != nullptr) smbc_setOptionProtocols(context, "NT1", "NT1");
  return context;
}
SMBCCTX* ListingOverSmb2(SMBCCTX* context) {
  if (context != nullptr) smbc_setOptionProtocols(context, "SMB2_02", "SMB3");
  return context;
}

}  // namespace

BrowseListing SmbBrowser::Workgroups() {
  return List(BrowsingOverSmb1(contexts_->browse), "smb://", {SMBC_WORKGROUP}, true);
}

BrowseListing SmbBrowser::Computers(const std::string& workgroup) {
  return List(BrowsingOverSmb1(contexts_->browse), SmbUrl(workgroup), {SMBC_SERVER}, true);
}

BrowseListing SmbBrowser::Shares(const std::string& computer) {
  return List(ListingOverSmb2(contexts_->shares), SmbUrl(computer),
              {SMBC_FILE_SHARE, SMBC_PRINTER_SHARE}, setup_.includeHidden);
}

}  // namespace kest

// libsmbclient keeps talloc memory of its own (per-thread frames, its loaded configuration)
// until the process ends; the leak checker of sanitised builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libtalloc.so\nleak:libsmbclient.so\n";
}
