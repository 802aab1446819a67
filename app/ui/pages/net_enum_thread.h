// The network neighbourhood's walk on a thread of its own. Each node it finds is handed to the
// page's thread and added there, one at a time, while the walk waits; a walk asked to stop
// hands over nothing more and ends after the network request under way.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

#include "app/network/net_enum.h"
#include "app/network/network_browser.h"

class QThread;

namespace kest {

class NetEnumThread : public QObject {
  Q_OBJECT

 public:
  // Made on the walk's thread, which alone uses it.
  using BrowserFactory = std::function<std::unique_ptr<NetworkBrowser>()>;
  // Adds a node on the page's thread; returns its id (not 0), or 0 to end the walk.
  using NodeAdder = std::function<int(int parent, const NetNode& node)>;

  NetEnumThread(BrowserFactory factory, NodeAdder adder, QObject* parent = nullptr);
  // Stops a running walk and waits for its thread.
  ~NetEnumThread() override;

  // Starts a walk; false while one is running.
  bool Start();
  bool Running() const { return thread_ != nullptr; }
  // Asks the running walk to end; no node reaches the page after this.
  void Stop();

 signals:
  // The walk has ended and its thread is gone; `end` is a NetEnumEnd.
  void ended(int end);

 private:
  struct Handoff;
  int HandOver(int generation, int parent, const NetNode& node);
  void Finished(int generation, NetEnumEnd end);
  void Join();

  BrowserFactory factory_;
  NodeAdder adder_;
  QThread* thread_ = nullptr;
  std::shared_ptr<std::atomic<bool>> stop_;
  int generation_ = 0;  // the page's thread only
};

}  // namespace kest
