/*
 * Carries SIGTERM and SIGINT into the Qt event loop: the handler writes a byte to one end of a
 * socket pair, and a notifier on the other end drains it and runs the callback. The destructor
 * restores the default handlers before closing the pair.
 */
#include "app/ui/termination_signal.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>

namespace kest {
namespace {

// Shared with the handler, which can reach only static state; -1 marks a closed end.
int signalSockets[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  // Nothing to do on failure: a full pipe already holds a request.
  [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}

}  // namespace

TerminationSignal::TerminationSignal(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) {
    return;
  }
  notifier_ = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // The socket is non-blocking, so this empties it and stops, and several quick signals give one
    // call.
    while (::read(signalSockets[1], bytes, sizeof bytes) > 0) {
    }
    if (onSignal_) onSignal_();
  });
}

TerminationSignal::~TerminationSignal() {
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  for (int& fd : signalSockets) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace kest
