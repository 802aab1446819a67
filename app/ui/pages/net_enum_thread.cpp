#include "app/ui/pages/net_enum_thread.h"

#include <QThread>
#include <condition_variable>
#include <mutex>

namespace kest {

// One node on its way to the page. Shared, because a walk told to stop leaves before the
// page's thread has run the hand-over it queued.
struct NetEnumThread::Handoff {
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  int id = 0;
};

NetEnumThread::NetEnumThread(BrowserFactory factory, NodeAdder adder, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), adder_(std::move(adder)) {}

NetEnumThread::~NetEnumThread() {
  Stop();
  Join();
}

bool NetEnumThread::Start() {
  if (thread_ != nullptr) return false;
  const int generation = ++generation_;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  stop_ = stop;
  thread_ = QThread::create([this, generation, stop] {
    NetEnumEnd end = NetEnumEnd::kStopped;
    if (std::unique_ptr<NetworkBrowser> browser = factory_ ? factory_() : nullptr) {
      const NetNodeSink sink = [this, generation, stop](int parent, const NetNode& node) {
        auto handoff = std::make_shared<Handoff>();
        QMetaObject::invokeMethod(
            this,
            [this, handoff, generation, parent, node] {
              const int id = HandOver(generation, parent, node);
              const std::lock_guard lock(handoff->mutex);
              handoff->answered = true;
              handoff->id = id;
              handoff->done.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(handoff->mutex);
        // Woken by the answer, or by a stop; checked often, as a stop does not notify.
        while (!handoff->answered && !*stop) {
          handoff->done.wait_for(lock, std::chrono::milliseconds(50));
        }
        return handoff->answered ? handoff->id : 0;
      };
      end = RunNetEnum(*browser, sink, *stop);
    }
    QMetaObject::invokeMethod(
        this, [this, generation, end] { Finished(generation, end); }, Qt::QueuedConnection);
  });
  thread_->start();
  return true;
}

void NetEnumThread::Stop() {
  if (stop_) *stop_ = true;
}

int NetEnumThread::HandOver(int generation, int parent, const NetNode& node) {
  // A node of a walk that was stopped or replaced never reaches the page.
  if (generation != generation_ || !stop_ || *stop_ || !adder_) return 0;
  return adder_(parent, node);
}

void NetEnumThread::Finished(int generation, NetEnumEnd end) {
  if (generation != generation_) return;
  Join();
  emit ended(static_cast<int>(end));
}

void NetEnumThread::Join() {
  if (thread_ == nullptr) return;
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

}  // namespace kest
