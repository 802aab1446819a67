// Three network namespaces on two veth pairs for route tracing on real packets: a client, a
// router that forwards between its two links, and a target. Traffic goes only between them;
// all of it is undone when the sandbox goes, whatever the test's outcome. Needs root.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pylo::testing {

class RouteSandbox {
 public:
  static constexpr char kClientAddress[] = "10.231.1.2";
  static constexpr char kRouterNear[] = "10.231.1.1";  // the router, as the client sees it
  static constexpr char kRouterFar[] = "10.231.2.1";   // the router, as the target sees it
  static constexpr char kTargetAddress[] = "10.231.2.2";
  // The same addresses as host-order numbers.
  static constexpr std::uint32_t kRouterNumber = 0x0AE70101;
  static constexpr std::uint32_t kTargetNumber = 0x0AE70202;

  RouteSandbox();
  ~RouteSandbox();
  RouteSandbox(const RouteSandbox&) = delete;
  RouteSandbox& operator=(const RouteSandbox&) = delete;

  bool Make();

  const std::string& Client() const { return client_; }
  const std::string& Router() const { return router_; }
  const std::string& Target() const { return target_; }

  // The target answers no echo: its replies are dropped on their way out.
  bool DropEchoReplies();
  // Which groups may open datagram ICMP sockets in the client: "0 2147483647" all, "1 0" none.
  bool SetPingGroups(const std::string& range);

 private:
  std::string suffix_, client_, router_, target_;
  bool madeClient_ = false, madeRouter_ = false, madeTarget_ = false;
};

// Moves the calling thread into a network namespace and back out when it goes. Threads the
// thread starts meanwhile are born in the namespace.
class NamespaceVisit {
 public:
  explicit NamespaceVisit(const std::string& name);
  ~NamespaceVisit();
  NamespaceVisit(const NamespaceVisit&) = delete;
  NamespaceVisit& operator=(const NamespaceVisit&) = delete;

  bool Joined() const { return joined_; }

 private:
  int home_ = -1;
  bool joined_ = false;
};

}  // namespace pylo::testing
