#include "tavlib/common/utils/random.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

#include "platform/os_random.h"

namespace tavlib::common::utils {

namespace {

std::mt19937_64 Seeded() {
  std::seed_seq::result_type words[8] = {};
  if (!platform::OSRandomBytes(words, sizeof words).ok()) {
    // Without the OS source the clock still keeps runs apart; these numbers
    // name files, they guard nothing.
    auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    words[0] = static_cast<std::seed_seq::result_type>(now);
    words[1] = static_cast<std::seed_seq::result_type>(now >> 32);
  }
  std::seed_seq seq(std::begin(words), std::end(words));
  return std::mt19937_64(seq);
}

struct Source {
  std::mutex mu;
  std::mt19937_64 engine = Seeded();  // guarded by mu
};

Source& TheSource() {
  static Source source;  // built on first use, once, thread-safe
  return source;
}

}  // namespace

int RandomInt(int n) {
  if (n <= 0) return 0;
  Source& src = TheSource();
  std::uniform_int_distribution<int> dist(0, n - 1);
  std::lock_guard<std::mutex> lock(src.mu);
  return dist(src.engine);
}

}  // namespace tavlib::common::utils
