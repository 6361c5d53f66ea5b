/*
 * Checks that RandomInt(n) stays within 0 to n - 1, gives 0 for limits below 1, and keeps its
 * range when eight threads call it at once.
 */
#include "tavlib/common/utils/random.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace tavlib::common::utils {
namespace {

TEST(RandomIntTest, StaysInRangeAndCoversIt) {
  EXPECT_EQ(RandomInt(0), 0);
  EXPECT_EQ(RandomInt(-3), 0);
  EXPECT_EQ(RandomInt(1), 0);
  std::set<int> seen;
  for (int i = 0; i < 1000; ++i) {
    int v = RandomInt(10);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
    seen.insert(v);
  }
  // With even draws, 1000 tries miss a given value with a chance of 0.9^1000, about 1e-46.
  EXPECT_EQ(seen.size(), 10u);
}

TEST(RandomIntTest, IsSafeToShareBetweenThreads) {
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the counts need no lock.
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        int v = RandomInt(1000);
        if (v < 0 || v >= 1000) ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace tavlib::common::utils
