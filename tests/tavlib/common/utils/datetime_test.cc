/*
 * Tests the text form in which times are stored, in both directions, and the shorter forms made by
 * DatetimeToString. The tables build their times with At(), which fixes one UTC instant and varies
 * only the nanoseconds and the offset. The offset changes how the instant is shown, not the
 * instant itself. The test of Now() instead compares with the C library's local time.
 */
#include "tavlib/common/utils/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tavlib::common::utils {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// 2021-06-01 01:30:15 UTC plus `nanos`, shown in `offset`.
Time At(int64_t nanos, int32_t offset) {
  Time t;
  // The instant is UTC whatever the offset: with 8 * 3600 it is shown as 09:30:15, with -5 * 3600
  // as 20:30:15 on 31 May.
  t.utc = sys_days(std::chrono::year(2021) / 6 / 1) + 1h + 30min + 15s + nanoseconds(nanos);
  t.offset_seconds = offset;
  return t;
}

TEST(StoredTimeTest, FormatsAndParsesBackToTheSameInstantAndOffset) {
  struct Case {
    int64_t nanos;
    int32_t offset;
    const char* text;
  } cases[] = {
      {123456700, 8 * 3600, "2021-06-01 09:30:15.1234567+08:00"},
      {123456789, 8 * 3600, "2021-06-01 09:30:15.123456789+08:00"},
      {0, 8 * 3600, "2021-06-01 09:30:15+08:00"},
      {500000000, 0, "2021-06-01 01:30:15.5+00:00"},
      {1, -5 * 3600, "2021-05-31 20:30:15.000000001-05:00"},
      {0, -(3 * 3600 + 30 * 60), "2021-05-31 22:00:15-03:30"},
      {0, 5 * 3600 + 45 * 60, "2021-06-01 07:15:15+05:45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Time t = At(c.nanos, c.offset);
    // Trailing zeros of the fraction are dropped: 123456700 ns is written .1234567, 500000000 ns
    // is .5, and 0 has no point at all.
    EXPECT_EQ(FormatStoredTime(t), c.text);
    Result<Time> back = ParseStoredTime(c.text);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, t);
  }
}

TEST(StoredTimeTest, AcceptsTSeparatorZuluAndShortFractions) {
  struct Case {
    const char* text;
    int64_t nanos;
    int32_t offset;
  } cases[] = {
      {"2021-06-01T01:30:15Z", 0, 0},
      {"2021-06-01T09:30:15.12+08:00", 120000000, 8 * 3600},
      {"2021-06-01 01:30:15.000Z", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Time> t = ParseStoredTime(c.text);
    ASSERT_TRUE(t.ok()) << t.message();
    // Short fractions are scaled by their place, so .12 is 120000000 ns and not 12.
    EXPECT_EQ(*t, At(c.nanos, c.offset));
  }
}

TEST(StoredTimeTest, RejectsMalformedText) {
  for (const char* text : {"", "2021-06-01", "2021-06-01 09:30:15", "2021-06-01 09:30:15.+08:00",
                           "2021-06-01 09:30:15.1234567890+08:00", "2021-13-01 09:30:15+08:00",
                           "2021-02-29 09:30:15+08:00", "2021-06-01 24:00:00+08:00", "2021-06-01 09:30:15+0800",
                           "2021-06-01 09:30:15+08:00 ", "2021/06/01 09:30:15+08:00", "abcd-06-01 09:30:15Z"}) {
    SCOPED_TRACE(text);
    // Among the refused texts are a missing offset, a point without digits, a tenth fraction
    // digit, 29 February in a year that is not a leap year, hour 24 and a trailing space.
    EXPECT_FALSE(ParseStoredTime(text).ok());
  }
}

TEST(StoredTimeTest, NowCarriesTheLocalOffsetOfTheCLibrary) {
  Time now = Now();
  // to_time_t takes only the system clock's own time point type, hence the cast.
  time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(now.utc));
  struct tm local {};
  ASSERT_NE(localtime_r(&secs, &local), nullptr);
  // The offset is looked up for the second that Now() returned, so a daylight saving change around
  // the test cannot make the two differ.
  EXPECT_EQ(now.offset_seconds, local.tm_gmtoff);
  Result<Time> back = ParseStoredTime(FormatStoredTime(now));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, now);
}

TEST(DatetimeToStringTest, FormatsEachModeInTheTimesOwnOffset) {
  std::optional<Time> t = At(987000000, -5 * 3600);
  struct Case {
    const char* mode;
    const char* want;
  } cases[] = {
      {"datetime", "2021-05-31 20:30:15"},
      {"date", "2021-05-31"},
      {"time", "20:30:15"},
      {"Datetime", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The 987 ms are cut off, not rounded up to second 16. Mode names are case-sensitive, and an
    // unknown one gives an empty text.
    EXPECT_EQ(DatetimeToString(t, c.mode), c.want);
  }
  EXPECT_EQ(DatetimeToString(std::nullopt, "datetime"), "");
}

}  // namespace
}  // namespace tavlib::common::utils
