#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tavlib::net::http_server {

// Runs tasks on at most `max_threads` threads, started when no idle one is
// free, so a task that blocks (a cloud call, a database wait) does not delay
// another while threads remain; beyond them tasks wait in a queue of at most
// `max_queued`. A thread idle for `idle_timeout` ends. The destructor waits
// for running and queued tasks.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_threads, std::size_t max_queued,
                      std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False, and the task dropped, when the queue is full.
  [[nodiscard]] bool Submit(std::function<void()> task);
  // Threads alive now (for tests and diagnostics).
  std::size_t Threads() const;

 private:
  void Work();

  const std::size_t max_threads_;
  const std::size_t max_queued_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mu_;
  std::condition_variable wake_;     // guarded by mu_: a task arrived or stopping
  std::condition_variable drained_;  // guarded by mu_: a thread ended
  std::deque<std::function<void()>> tasks_;  // guarded by mu_
  std::size_t idle_ = 0;                     // guarded by mu_: threads waiting for a task
  std::size_t alive_ = 0;                    // guarded by mu_
  bool stopping_ = false;                    // guarded by mu_
};

}  // namespace tavlib::net::http_server
