// The network neighbourhood's walk: the root "整个网络", the provider, its workgroups, their
// computers and the computers' shares, depth first, each node handed on as soon as it is
// known so that the tree grows while the walk goes on.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "app/network/network_browser.h"

namespace kest {

struct NetNode {
  int depth = 0;         // also the node's image index
  std::string text;      // the node text (net_tree.h)
  std::string name;      // the resource's own name, as the network gave it
  std::string computer;  // for computers and shares: the computer it is on
};

// Hands a node to the tree as a child of `parent` (0 for the root) and returns the node's
// id, or 0 when the tree took no more nodes: the walk then ends.
using NetNodeSink = std::function<int(int parent, const NetNode& node)>;

enum class NetEnumEnd {
  kCompleted,  // everything was walked
  kBroken,     // a listing broke off: the tree keeps what it had
  kStopped,    // asked to stop, or the sink took no more
};

// Walks the network through `browser`. `stop` is looked at before every request to the
// network and every node, so a walk asked to stop ends after the request under way.
NetEnumEnd RunNetEnum(NetworkBrowser& browser, const NetNodeSink& sink,
                      const std::atomic<bool>& stop);

}  // namespace kest
