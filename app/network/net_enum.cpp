/*
 * Walks the browser's listings depth first and hands each node to the sink before descending into
 * it, so the id the sink returns becomes the parent of the next level. A stop request or a sink
 * that refuses a node ends the walk as kStopped. A listing that breaks off records kBroken in
 * end_, and every level then unwinds through false returns.
 */
#include "app/network/net_enum.h"

#include "app/network/net_tree.h"

namespace kest {
namespace {

class Walk {
 public:
  Walk(NetworkBrowser& browser, const NetNodeSink& sink, const std::atomic<bool>& stop)
      : browser_(browser), sink_(sink), stop_(stop) {}

  NetEnumEnd Run() {
    // The root and provider nodes come from constants and the provider's name, not from a listing;
    // only the levels below them are listed.
    const int root = Add(0, {kNetRootDepth, kNetRootText, kNetRootText, {}});
    if (root == 0) return NetEnumEnd::kStopped;
    const std::string provider = browser_.ProviderName();
    const int providerNode =
        Add(root, {kNetProviderDepth, NetNodeText(provider, kNetProviderDepth), provider, {}});
    if (providerNode == 0) return NetEnumEnd::kStopped;
    // Below records in end_ why it gave up, and Run returns that.
    if (!Below(providerNode, kNetProviderDepth, {})) return end_;
    return NetEnumEnd::kCompleted;
  }

 private:
  // Lists the children of the resource at `depth` named `name` and walks each; false when
  // the walk is to end.
  bool Below(int parent, int depth, const std::string& name) {
    if (stop_) return Stopped();
    BrowseListing listing;
    switch (depth) {
      case kNetProviderDepth:
        listing = browser_.Workgroups();
        break;
      case kNetGroupDepth:
        listing = browser_.Computers(name);
        break;
      case kNetComputerDepth:
        listing = browser_.Shares(name);
        break;
      default:
        return true;  // a share is no container
    }
    // A resource that cannot be opened counts as an empty one, and the walk goes on with its
    // siblings.
    if (listing.end == BrowseEnd::kCannotOpen) return true;
    const int childDepth = depth + 1;
    for (const std::string& childName : listing.names) {
      if (stop_) return Stopped();
      NetNode node{childDepth, {}, childName, {}};
      // Computer and share texts are built from the "\\computer" and "\\computer\share" remote
      // names. For a share, `name` is the computer being listed.
      if (childDepth == kNetComputerDepth) {
        node.computer = childName;
        node.text = NetNodeText(ComputerRemoteName(childName), childDepth);
      } else if (childDepth == kNetShareDepth) {
        node.computer = name;
        node.text = NetNodeText(ShareRemoteName(name, childName), childDepth);
      } else {
        node.text = NetNodeText(childName, childDepth);
      }
      const int child = Add(parent, node);
      if (child == 0) return Stopped();
      if (!Below(child, childDepth, childName)) return false;
    }
    // Every name that did come has already been added and walked before the break is reported.
    if (listing.end == BrowseEnd::kBroken) {
      end_ = NetEnumEnd::kBroken;
      return false;
    }
    return true;
  }

  int Add(int parent, const NetNode& node) {
    if (stop_) return 0;
    return sink_(parent, node);
  }

  bool Stopped() {
    end_ = NetEnumEnd::kStopped;
    return false;
  }

  NetworkBrowser& browser_;
  const NetNodeSink& sink_;
  const std::atomic<bool>& stop_;
  // Starts as kCompleted and is never reset, so each Walk serves a single Run.
  NetEnumEnd end_ = NetEnumEnd::kCompleted;
};

}  // namespace

NetEnumEnd RunNetEnum(NetworkBrowser& browser, const NetNodeSink& sink,
                      const std::atomic<bool>& stop) {
  return Walk(browser, sink, stop).Run();
}

}  // namespace kest
