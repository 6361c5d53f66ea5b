#include "platform/tray.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void HoldTerminationSignals() {
  sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

base::Status RunTray(const TrayIcon& icon) {
  // The signals stand in for the closing of the hidden window; the menu has
  // no way to be chosen here.
  sigset_t set = TerminationSignals();
  int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (rc != 0) return base::Status::Error(std::string("pthread_sigmask: ") + std::strerror(rc));
  for (;;) {
    int sig = 0;
    rc = sigwait(&set, &sig);
    if (rc == 0) return base::Status::OK();
    if (rc != EINTR) return base::Status::Error(std::string("sigwait: ") + std::strerror(rc));
  }
}

}  // namespace platform
