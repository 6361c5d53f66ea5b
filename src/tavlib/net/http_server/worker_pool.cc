#include "tavlib/net/http_server/worker_pool.h"

#include <system_error>
#include <thread>
#include <utility>

namespace tavlib::net::http_server {

WorkerPool::WorkerPool(std::size_t max_threads, std::size_t max_queued, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads), max_queued_(max_queued), idle_timeout_(idle_timeout) {}

WorkerPool::~WorkerPool() {
  std::unique_lock<std::mutex> lock(mu_);
  stopping_ = true;
  wake_.notify_all();
  drained_.wait(lock, [this] { return alive_ == 0; });
}

bool WorkerPool::Submit(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mu_);
  if (tasks_.size() >= max_queued_) return false;
  tasks_.push_back(std::move(task));
  if (idle_ >= tasks_.size() || alive_ >= max_threads_) {
    wake_.notify_one();
    return true;
  }
  ++alive_;
  try {
    std::thread([this] { Work(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the running ones take the task, if there are any.
    --alive_;
    if (alive_ == 0) {
      tasks_.pop_back();
      return false;
    }
  }
  return true;
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return alive_;
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    if (tasks_.empty() && !stopping_) {
      ++idle_;
      bool woke = wake_.wait_for(lock, idle_timeout_, [this] { return !tasks_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
    }
    if (tasks_.empty()) break;  // stopping with nothing left to do
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    // A task that throws (out of memory) ends itself, not the thread.
    try {
      task();
    } catch (...) {
    }
    try {
      task = nullptr;  // release what the task holds before waiting again
    } catch (...) {
    }
    lock.lock();
  }
  --alive_;
  // Notify under the lock: the pool may be destroyed as soon as it is released.
  drained_.notify_all();
}

}  // namespace tavlib::net::http_server
