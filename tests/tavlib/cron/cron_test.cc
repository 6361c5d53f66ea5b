/*
 * Exercises cron expressions of six fields, seconds first, in local time without a zone. Parse
 * either refuses the text or gives an expression, whose Next finds the first due second strictly
 * after a given one and whose Matches must agree with that result. Next is empty when no such date
 * exists.
 */
#include "tavlib/cron/cron.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace tavlib::cron {
namespace {

using namespace std::chrono;

local_seconds At(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return local_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s);
}

TEST(CronExprTest, ReadsTheStoredExpressionsAndRefusesMalformedOnes) {
  // Blanks and tabs around the fields are ignored, and 7 is a valid day of the week.
  for (const char* good : {" 0 0 * * * *", " 0 0 0 * * *", "0 0 0 * * *", "\t59 59 23 31 12 7 "}) {
    EXPECT_TRUE(CronExpr::Parse(good).ok()) << good;
  }
  // Refused here are five or seven fields, values just out of range such as second 60, hour 24 or
  // day 0, a sign, a letter and a step.
  for (const char* bad : {"", "0 0 * * *", "0 0 * * * * *", "60 0 * * * *", "0 0 24 * * *", "0 0 0 0 * *",
                          "0 0 0 * 13 *", "0 0 0 * * 8", "-1 0 * * * *", "a 0 * * * *", "0/5 0 * * * *"}) {
    EXPECT_FALSE(CronExpr::Parse(bad).ok()) << "'" << bad << "'";
  }
}

TEST(CronExprTest, NextDueMoments) {
  struct Case {
    const char* expr;
    local_seconds after;
    local_seconds want;
  };
  const Case cases[] = {
      // hourly: a start one second before the hour runs on the hour, not at once
      {" 0 0 * * * *", At(2024, 5, 6, 10, 59, 59), At(2024, 5, 6, 11, 0, 0)},
      {" 0 0 * * * *", At(2024, 5, 6, 11, 0, 0), At(2024, 5, 6, 12, 0, 0)},
      {" 0 0 * * * *", At(2024, 5, 6, 11, 0, 1), At(2024, 5, 6, 12, 0, 0)},
      {" 0 0 * * * *", At(2024, 12, 31, 23, 30, 0), At(2025, 1, 1, 0, 0, 0)},
      // daily at midnight
      {" 0 0 0 * * *", At(2024, 5, 6, 10, 59, 59), At(2024, 5, 7, 0, 0, 0)},
      {" 0 0 0 * * *", At(2024, 5, 6, 23, 59, 59), At(2024, 5, 7, 0, 0, 0)},
      {" 0 0 0 * * *", At(2024, 2, 28, 0, 0, 0), At(2024, 2, 29, 0, 0, 0)},
      // fixed fields, day of month and day of week (2024-05-06 is a Monday)
      {"30 15 8 * * *", At(2024, 5, 6, 8, 15, 29), At(2024, 5, 6, 8, 15, 30)},
      {"0 0 12 31 * *", At(2024, 4, 1, 0, 0, 0), At(2024, 5, 31, 12, 0, 0)},
      {"0 0 0 29 2 *", At(2025, 1, 1, 0, 0, 0), At(2028, 2, 29, 0, 0, 0)},
      {"0 0 9 * * 0", At(2024, 5, 6, 0, 0, 0), At(2024, 5, 12, 9, 0, 0)},
      {"0 0 9 * * 7", At(2024, 5, 6, 0, 0, 0), At(2024, 5, 12, 9, 0, 0)},
      // both day fields restricted: either one makes the day due
      {"0 0 0 10 * 3", At(2024, 5, 6, 0, 0, 0), At(2024, 5, 8, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    auto expr = CronExpr::Parse(c.expr);
    ASSERT_TRUE(expr.ok()) << c.expr;
    // Next excludes its argument: from 11:00:00 the hourly expression gives 12:00:00. The 29
    // February case needs a search that reaches from 2025 to 2028.
    auto next = expr->Next(c.after);
    ASSERT_TRUE(next.has_value()) << c.expr;
    EXPECT_EQ(*next, c.want) << c.expr << " after " << c.after.time_since_epoch().count();
    EXPECT_TRUE(expr->Matches(c.want)) << c.expr;
  }
}

TEST(CronExprTest, ADateThatNeverComesHasNoNextMoment) {
  // Day 30 and month 2 are each in range, so Parse accepts them; the search in Next has to end by
  // itself.
  auto expr = CronExpr::Parse("0 0 0 30 2 *");
  ASSERT_TRUE(expr.ok());
  EXPECT_FALSE(expr->Next(At(2024, 1, 1, 0, 0, 0)).has_value());
}

}  // namespace
}  // namespace tavlib::cron
