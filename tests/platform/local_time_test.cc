#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace platform {
namespace {

// Seconds since 1970 of a calendar's fields, read as if they were UTC.
int64_t AsUtcSeconds(const std::tm& tm) {
  using namespace std::chrono;
  const year_month_day day{year(tm.tm_year + 1900), month(static_cast<unsigned>(tm.tm_mon + 1)),
                           std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
  return sys_days(day).time_since_epoch().count() * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

TEST(LocalTimeTest, UtcCalendarOfAKnownInstant) {
  std::tm tm{};
  ASSERT_TRUE(UtcCalendar(1622539815, &tm));  // 2021-06-01 09:30:15 UTC
  EXPECT_EQ(tm.tm_year, 121);
  EXPECT_EQ(tm.tm_mon, 5);
  EXPECT_EQ(tm.tm_mday, 1);
  EXPECT_EQ(tm.tm_hour, 9);
  EXPECT_EQ(tm.tm_min, 30);
  EXPECT_EQ(tm.tm_sec, 15);
}

// The offset is the local wall clock minus the instant, in winter and in
// summer (where the zone has summer time, the two differ).
TEST(LocalTimeTest, OffsetIsTheLocalWallClockLessTheInstant) {
  for (std::time_t t : {std::time_t{1610000000}, std::time_t{1625000000}}) {
    std::tm local{};
    ASSERT_TRUE(LocalCalendar(t, &local));
    EXPECT_EQ(LocalOffsetAt(t), AsUtcSeconds(local) - t) << t;
  }
}

}  // namespace
}  // namespace platform
