#include "tavlib/net/engine/body_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavlib::net::engine {
namespace {

TEST(BodyBudgetTest, LeasesTakeRoomAndGiveItBack) {
  BodyBudget budget(100);
  {
    BodyBudget::Lease a(&budget);
    EXPECT_TRUE(a.TryGrow(60));
    EXPECT_FALSE(a.TryGrow(41));
    EXPECT_TRUE(a.TryGrow(40));
    EXPECT_EQ(budget.InUse(), 100u);
    BodyBudget::Lease moved = std::move(a);
    EXPECT_EQ(moved.Bytes(), 100u);
    EXPECT_EQ(a.Bytes(), 0u);
    moved = BodyBudget::Lease(&budget);  // the 100 bytes go back
    EXPECT_EQ(budget.InUse(), 0u);
    EXPECT_TRUE(moved.TryGrow(30));
  }
  EXPECT_EQ(budget.InUse(), 0u);
}

// Waiters are served first come first served: once one queues, nobody takes
// room past it, and a large one at the head is not overtaken by small ones.
TEST(BodyBudgetTest, WaitersAreServedInOrderAsRoomFrees) {
  BodyBudget budget(100);
  BodyBudget::Lease holder(&budget);
  ASSERT_TRUE(holder.TryGrow(90));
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
  std::uint64_t second = budget.Wait(5, waiter(2));
  budget.Wait(500, waiter(3));  // more than there is: asks for all of it
  EXPECT_TRUE(served.empty());
  BodyBudget::Lease late(&budget);
  EXPECT_FALSE(late.TryGrow(5));  // room is there, but others queue for it

  EXPECT_TRUE(budget.Cancel(second));
  EXPECT_FALSE(budget.Cancel(second));
  holder.Reset();
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0], std::make_pair(1, std::size_t{50}));
  give_back();
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[1], std::make_pair(3, std::size_t{100}));
  EXPECT_EQ(budget.InUse(), 100u);
  give_back();
  EXPECT_EQ(budget.InUse(), 0u);
  // With room and nobody queued, a wait is answered at once.
  budget.Wait(10, waiter(4));
  ASSERT_EQ(served.size(), 3u);
  EXPECT_EQ(served[2].first, 4);
}

}  // namespace
}  // namespace tavlib::net::engine
