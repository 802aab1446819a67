// A made-up network for the neighbourhood's tests: the names of each level as given, every
// request counted and taking `delay`, as a real one takes its time.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/network/network_browser.h"

namespace kest {

class ScriptedBrowser : public NetworkBrowser {
 public:
  using Children = std::map<std::string, std::vector<std::string>>;

  // `computers` by workgroup, `shares` by computer; a name not there has no children.
  ScriptedBrowser(std::vector<std::string> workgroups, Children computers, Children shares,
                  std::chrono::milliseconds delay, std::atomic<int>& requests)
      : workgroups_(std::move(workgroups)),
        computers_(std::move(computers)),
        shares_(std::move(shares)),
        delay_(delay),
        requests_(requests) {}

  std::string ProviderName() const override { return "SMB Network"; }
  BrowseListing Workgroups() override { return Answer(workgroups_); }
  BrowseListing Computers(const std::string& group) override {
    return Answer(ChildrenOf(computers_, group));
  }
  BrowseListing Shares(const std::string& computer) override {
    return Answer(ChildrenOf(shares_, computer));
  }

 private:
  static std::vector<std::string> ChildrenOf(const Children& children, const std::string& name) {
    const auto found = children.find(name);
    return found == children.end() ? std::vector<std::string>{} : found->second;
  }
  BrowseListing Answer(std::vector<std::string> names) {
    ++requests_;
    std::this_thread::sleep_for(delay_);
    return {std::move(names), BrowseEnd::kComplete};
  }

  std::vector<std::string> workgroups_;
  Children computers_, shares_;
  std::chrono::milliseconds delay_;
  std::atomic<int>& requests_;
};

}  // namespace kest
