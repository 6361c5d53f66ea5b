#include "service/status_report/cloud_info_cache.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "service/status_report/cloud_info.h"

namespace service::status_report {

namespace {

using Clock = std::chrono::steady_clock;

struct CloudInfoState {
  std::mutex mu;
  std::condition_variable ended;
  bool running = false;       // guarded by mu
  std::uint64_t ended_count = 0;  // guarded by mu: queries ended so far
  bool have = false;          // guarded by mu
  ClientProductVO last;       // guarded by mu
  Clock::time_point last_at;  // guarded by mu
};

// Never destroyed: a query thread may still run when the process exits.
CloudInfoState& State() {
  static CloudInfoState* state = new CloudInfoState();
  return *state;
}

}  // namespace

RecentCloudInfo CloudInfoWithin(const cloud::CloudApi& cloud, std::chrono::milliseconds wait) {
  CloudInfoState& st = State();
  std::unique_lock<std::mutex> lock(st.mu);
  const std::uint64_t want = st.ended_count + 1;
  if (!st.running) {
    st.running = true;
    try {
      // The query gets its own copy: it may outlive the caller's client.
      std::thread([&st, cloud] {
        ClientProductVO product;
        try {
          product = GetCloudInfo(cloud);
        } catch (...) {
          // No memory for the answer: nothing usable.
          product = ClientProductVO{};
        }
        std::lock_guard<std::mutex> done(st.mu);
        st.last = std::move(product);
        st.last_at = Clock::now();
        st.have = true;
        ++st.ended_count;
        st.running = false;
        st.ended.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      st.running = false;
    }
  }
  bool fresh = st.ended.wait_for(lock, wait, [&] { return st.ended_count >= want; });
  RecentCloudInfo out;
  if (!st.have) return out;
  out.Product = st.last;
  if (!fresh) out.Age = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - st.last_at);
  return out;
}

}  // namespace service::status_report
