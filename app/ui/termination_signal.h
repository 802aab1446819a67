// SIGTERM and SIGINT as the session's request to end: the handler only writes a byte to a
// socket pair, and the main thread's notifier turns it into a call.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace kest {

class TerminationSignal : public QObject {
 public:
  // Only one may exist: the signal handler has nowhere else to find it.
  TerminationSignal(std::function<void()> onSignal, QObject* parent = nullptr);
  ~TerminationSignal() override;

  // False when the socket pair or the handlers could not be set up.
  bool Installed() const { return notifier_ != nullptr; }

 private:
  std::function<void()> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kest
