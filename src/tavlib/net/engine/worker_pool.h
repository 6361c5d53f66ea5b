#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tavlib::net::engine {

// Runs tasks on threads that are started when no idle one is free, so a task
// that blocks (a cloud call, a database wait) never delays another; a thread
// idle for `idle_timeout` ends. The destructor waits for running tasks.
class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::function<void()> task);
  // Threads alive now (for tests and diagnostics).
  std::size_t Threads() const;

 private:
  void Work();

  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mu_;
  std::condition_variable wake_;     // guarded by mu_: a task arrived or stopping
  std::condition_variable drained_;  // guarded by mu_: a thread ended
  std::deque<std::function<void()>> tasks_;  // guarded by mu_
  std::size_t idle_ = 0;                     // guarded by mu_: threads waiting for a task
  std::size_t alive_ = 0;                    // guarded by mu_
  bool stopping_ = false;                    // guarded by mu_
};

}  // namespace tavlib::net::engine
