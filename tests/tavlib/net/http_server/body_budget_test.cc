#include "tavlib/net/http_server/body_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavlib::net::http_server {
namespace {

TEST(BodyBudgetTest, LeasesGiveTheirRoomBackTrimmedMovedOrEnded) {
  BodyBudget budget(100);
  {
    BodyBudget::Lease a(&budget);
    budget.Wait(100, [&](std::size_t n) { a.Adopt(n); });
    EXPECT_EQ(budget.InUse(), 100u);
    a.Trim(60);  // a body that used 60 of what it was given
    EXPECT_EQ(a.Bytes(), 60u);
    EXPECT_EQ(budget.InUse(), 60u);
    a.Trim(80);  // trimming never takes more
    EXPECT_EQ(budget.InUse(), 60u);
    BodyBudget::Lease moved = std::move(a);
    EXPECT_EQ(moved.Bytes(), 60u);
    EXPECT_EQ(a.Bytes(), 0u);
    moved = BodyBudget::Lease(&budget);  // the 60 bytes go back
    EXPECT_EQ(budget.InUse(), 0u);
    budget.Wait(30, [&](std::size_t n) { moved.Adopt(n); });
  }
  EXPECT_EQ(budget.InUse(), 0u);
}

// Waiters are served oldest first as soon as each fits: a small one is not
// held behind a large one that does not fit yet.
TEST(BodyBudgetTest, WaitersAreServedOldestFirstAsEachFits) {
  BodyBudget budget(100);
  BodyBudget::Lease holder(&budget);
  budget.Wait(90, [&](std::size_t n) { holder.Adopt(n); });
  ASSERT_EQ(holder.Bytes(), 90u);
  std::vector<std::pair<int, std::size_t>> served;
  std::vector<BodyBudget::Lease> leases;
  // Gives back the room of every lease handed out so far (which may hand out more).
  auto give_back = [&] {
    std::vector<BodyBudget::Lease> old = std::move(leases);
    leases.clear();
    old.clear();
  };
  auto waiter = [&](int who) {
    return [&, who](std::size_t n) {
      served.emplace_back(who, n);
      leases.emplace_back(&budget);
      leases.back().Adopt(n);
    };
  };
  budget.Wait(50, waiter(1));
  std::uint64_t second = budget.Wait(20, waiter(2));
  budget.Wait(5, waiter(3));  // fits at once beside the holder
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0], std::make_pair(3, std::size_t{5}));

  EXPECT_TRUE(budget.Cancel(second));
  EXPECT_FALSE(budget.Cancel(second));
  holder.Reset();
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[1], std::make_pair(1, std::size_t{50}));
  EXPECT_EQ(budget.InUse(), 55u);
  give_back();
  EXPECT_EQ(budget.InUse(), 0u);
}

// Large bodies may not take the reserve kept for small ones; a body larger
// than its share can never fit.
TEST(BodyBudgetTest, SmallBodiesKeepTheirReserve) {
  BodyBudget budget(100, 10, 20);
  EXPECT_TRUE(budget.CanEverFit(80));
  EXPECT_FALSE(budget.CanEverFit(81));
  EXPECT_TRUE(budget.CanEverFit(10));
  EXPECT_EQ(budget.MostFor(500), 80u);  // a body of unknown length gets the large share at most
  EXPECT_EQ(budget.MostFor(10), 10u);
  std::vector<int> served;
  std::vector<BodyBudget::Lease> leases;
  auto waiter = [&](int who) {
    return [&, who](std::size_t n) {
      served.push_back(who);
      leases.emplace_back(&budget);
      leases.back().Adopt(n);
    };
  };
  budget.Wait(75, waiter(1));
  budget.Wait(20, waiter(2));  // large: only 5 of its 80 are left
  budget.Wait(10, waiter(3));
  budget.Wait(10, waiter(4));
  budget.Wait(10, waiter(5));  // small: only 5 are left in all
  EXPECT_EQ(served, (std::vector<int>{1, 3, 4}));
  {
    BodyBudget::Lease first = std::move(leases.front());  // its 75 go back below
  }
  EXPECT_EQ(served, (std::vector<int>{1, 3, 4, 2, 5}));
  EXPECT_EQ(budget.InUse(), 50u);
}

}  // namespace
}  // namespace tavlib::net::http_server
