#include "tests/support/route_sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "tests/support/network_sandbox.h"

namespace pylo::testing {
namespace {

bool Run(const std::vector<std::string>& command) { return RunProgram(command) == 0; }

// A network setting of one namespace, written where sysctl would write it (procps need not be
// there): /proc/sys/net shows the namespace of whoever opens it.
bool WriteSetting(const std::string& name, const std::string& setting, const std::string& value) {
  return Run(
      {"ip", "netns", "exec", name, "sh", "-c", "echo \"$1\" > /proc/sys/" + setting, "sh", value});
}

}  // namespace

RouteSandbox::RouteSandbox()
    : suffix_(std::to_string(::getpid() % 100000)),
      client_("trc-c-" + suffix_),
      router_("trc-r-" + suffix_),
      target_("trc-t-" + suffix_) {}

RouteSandbox::~RouteSandbox() {
  // Deleting a namespace takes its end of each veth pair, and with it the pair.
  if (madeClient_) Run({"ip", "netns", "del", client_});
  if (madeRouter_) Run({"ip", "netns", "del", router_});
  if (madeTarget_) Run({"ip", "netns", "del", target_});
}

bool RouteSandbox::Make() {
  madeClient_ = Run({"ip", "netns", "add", client_});
  madeRouter_ = madeClient_ && Run({"ip", "netns", "add", router_});
  madeTarget_ = madeRouter_ && Run({"ip", "netns", "add", target_});
  if (!madeTarget_) return false;
  const std::string clientLink = "trc" + suffix_ + "c", routerNear = "trc" + suffix_ + "n",
                    routerFar = "trc" + suffix_ + "f", targetLink = "trc" + suffix_ + "t";
  const auto join = [](const std::string& a, const std::string& b, const std::string& nsA,
                       const std::string& nsB) {
    return Run({"ip", "link", "add", a, "type", "veth", "peer", "name", b}) &&
           Run({"ip", "link", "set", a, "netns", nsA}) &&
           Run({"ip", "link", "set", b, "netns", nsB});
  };
  const auto address = [](const std::string& ns, const std::string& link, const std::string& cidr) {
    return Run({"ip", "-n", ns, "addr", "add", cidr, "dev", link}) &&
           Run({"ip", "-n", ns, "link", "set", link, "up"}) &&
           Run({"ip", "-n", ns, "link", "set", "lo", "up"});
  };
  // Routes to the other side only, not a default one: nothing leaves for the world, and a
  // name query to the machine's name server fails at once instead of waiting.
  return join(clientLink, routerNear, client_, router_) &&
         join(routerFar, targetLink, router_, target_) &&
         address(client_, clientLink, std::string(kClientAddress) + "/24") &&
         address(router_, routerNear, std::string(kRouterNear) + "/24") &&
         address(router_, routerFar, std::string(kRouterFar) + "/24") &&
         address(target_, targetLink, std::string(kTargetAddress) + "/24") &&
         WriteSetting(router_, "net/ipv4/ip_forward", "1") &&
         Run({"ip", "-n", client_, "route", "add", "10.231.2.0/24", "via", kRouterNear}) &&
         Run({"ip", "-n", target_, "route", "add", "10.231.1.0/24", "via", kRouterFar});
}

bool RouteSandbox::DropEchoReplies() {
  // -w: the xtables lock is the machine's, and other tests' daemons take it too.
  return Run({"ip", "netns", "exec", target_, "iptables", "-w", "10", "-A", "OUTPUT", "-p", "icmp",
              "--icmp-type", "echo-reply", "-j", "DROP"});
}

bool RouteSandbox::SetPingGroups(const std::string& range) {
  return WriteSetting(client_, "net/ipv4/ping_group_range", range);
}

NamespaceVisit::NamespaceVisit(const std::string& name) {
  home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int there = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  joined_ = home_ >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0;
  if (there >= 0) ::close(there);
}

NamespaceVisit::~NamespaceVisit() {
  if (joined_) ::setns(home_, CLONE_NEWNET);
  if (home_ >= 0) ::close(home_);
}

}  // namespace pylo::testing
