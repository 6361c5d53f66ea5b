#include "platform/tray.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

// The held signal stays pending on the tray's thread until sigwait takes it,
// so the order of kill and wait does not matter.
TEST(RunTray, ReturnsWhenATerminationSignalArrivesWithoutAnIconFile) {
  for (int sig : {SIGTERM, SIGINT}) {
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    HoldTerminationSignals();
    TrayIcon icon;
    icon.icon_path = "./no-such-icon.ico";
    base::Status result = base::Status::Error("not returned");
    std::thread tray([&] { result = RunTray(icon); });
    pthread_kill(tray.native_handle(), sig);
    tray.join();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_TRUE(result.ok()) << sig << ": " << result.message();
  }
}

}  // namespace
}  // namespace platform
