#pragma once

// A clock for schedule tests: time moves only when the test says so, and the
// test can wait until the timer thread has gone back to sleep.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "tavlib/cron/cron_clock.h"

namespace service::jobs::testing {

class ManualClock : public tavlib::cron::Clock {
 public:
  explicit ManualClock(std::chrono::sys_seconds start) : now_(start) {}

  std::chrono::sys_seconds Now() override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }

  bool WaitUntil(std::chrono::sys_seconds t) override {
    std::unique_lock<std::mutex> lock(mu_);
    sleeping_until_ = t;
    cv_.notify_all();
    cv_.wait(lock, [&] { return interrupted_ || now_ >= t; });
    sleeping_until_.reset();
    return !interrupted_;
  }

  void Interrupt() override {
    std::lock_guard<std::mutex> lock(mu_);
    interrupted_ = true;
    cv_.notify_all();
  }

  void Set(std::chrono::sys_seconds t) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ = t;
    cv_.notify_all();
  }

  // Waits until the timer sleeps towards `t`, i.e. it has dealt with every
  // moment before it; false after a generous guard against a hung test.
  bool AwaitSleepUntil(std::chrono::sys_seconds t) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return sleeping_until_ == t; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::chrono::sys_seconds now_;
  std::optional<std::chrono::sys_seconds> sleeping_until_;
  bool interrupted_ = false;
};

}  // namespace service::jobs::testing
