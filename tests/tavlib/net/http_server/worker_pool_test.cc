#include "tavlib/net/http_server/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavlib::net::http_server {
namespace {

// Blocked tasks never start more threads than the bound; the rest wait in
// the queue, which refuses once full, and all queued tasks still run.
TEST(WorkerPoolTest, ThreadsAndQueueAreBounded) {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> started{0}, done{0};
  {
    WorkerPool pool(2, 3);
    auto blocked = [&] {
      ++started;
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return open; });
      ++done;
    };
    EXPECT_TRUE(pool.Submit(blocked));
    EXPECT_TRUE(pool.Submit(blocked));
    while (started.load() < 2) std::this_thread::yield();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.Submit(blocked)) << i;
    EXPECT_FALSE(pool.Submit(blocked));
    EXPECT_LE(pool.Threads(), 2u);
    {
      std::lock_guard<std::mutex> lock(mu);
      open = true;
    }
    cv.notify_all();
  }  // the pool waits for every task
  EXPECT_EQ(started.load(), 5);
  EXPECT_EQ(done.load(), 5);
}

}  // namespace
}  // namespace tavlib::net::http_server
