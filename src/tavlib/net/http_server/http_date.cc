/*
 * Converts between whole-second UTC times and HTTP date text. Each of the three parsers works on
 * its own copy of the view, and small readers eat matching text from its front, chained so that
 * the first mismatch ends the attempt. Build then checks the calendar date. The weekday must be a
 * known name but is not compared with the date.
 */
#include "tavlib/net/http_server/http_date.h"

#include <array>
#include <cstdio>

namespace tavlib::net::http_server {

namespace {

using namespace std::chrono;

// Sunday comes first because FormatHTTPDate indexes this with c_encoding(), where Sunday is 0.
constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays{"Sunday", "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads exactly `width` digits (width 0: one or two digits, for asctime's padded day).
bool Digits(std::string_view& s, int width, int& out) {
  // On failure s and out stay as they were. Extra digits are left for the next reader to reject:
  // width 2 on "123" gives 12 and leaves "3".
  int n = 0, got = 0;
  size_t max = width == 0 ? 2 : static_cast<size_t>(width);
  while (static_cast<size_t>(got) < max && static_cast<size_t>(got) < s.size() && s[got] >= '0' && s[got] <= '9') {
    n = n * 10 + (s[got] - '0');
    ++got;
  }
  if (got == 0 || (width != 0 && got != width)) return false;
  out = n;
  s.remove_prefix(got);
  return true;
}

bool Literal(std::string_view& s, std::string_view lit) {
  if (s.substr(0, lit.size()) != lit) return false;
  s.remove_prefix(lit.size());
  return true;
}

// Case matters: "Jan" gives 1, "jan" fails.
bool Month(std::string_view& s, int& month) {
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (s.substr(0, 3) == kMonths[i]) {
      month = static_cast<int>(i) + 1;
      s.remove_prefix(3);
      return true;
    }
  }
  return false;
}

// Second 60 is let through for leap seconds; Build adds it as a duration, so 23:59:60 becomes
// midnight of the next day.
bool Clock(std::string_view& s, int& h, int& m, int& sec) {
  return Digits(s, 2, h) && Literal(s, ":") && Digits(s, 2, m) && Literal(s, ":") && Digits(s, 2, sec) &&
         h < 24 && m < 60 && sec < 61;
}

std::optional<sys_seconds> Build(int y, int mon, int d, int h, int m, int s) {
  year_month_day ymd{year(y), month(static_cast<unsigned>(mon)), day(static_cast<unsigned>(d))};
  // Refuses days such as 31 April, which the readers let through.
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd) + hours(h) + minutes(m) + seconds(s);
}

std::optional<sys_seconds> ParseFixdate(std::string_view s) {
  int d, mon, y, h, m, sec;
  bool day_ok = false;
  for (auto name : kDays) day_ok = day_ok || s.substr(0, 3) == name;
  if (!day_ok) return std::nullopt;
  s.remove_prefix(3);
  if (!(Literal(s, ", ") && Digits(s, 2, d) && Literal(s, " ") && Month(s, mon) && Literal(s, " ") &&
        Digits(s, 4, y) && Literal(s, " ") && Clock(s, h, m, sec) && Literal(s, " GMT") && s.empty())) {
    return std::nullopt;
  }
  return Build(y, mon, d, h, m, sec);
}

std::optional<sys_seconds> ParseRfc850(std::string_view s) {
  bool day_ok = false;
  for (auto name : kLongDays) {
    // day_ok stops further matching once s has been shortened.
    if (!day_ok && s.substr(0, name.size()) == name) {
      s.remove_prefix(name.size());
      day_ok = true;
    }
  }
  int d, mon, y, h, m, sec;
  if (!(day_ok && Literal(s, ", ") && Digits(s, 2, d) && Literal(s, "-") && Month(s, mon) && Literal(s, "-") &&
        Digits(s, 2, y) && Literal(s, " ") && Clock(s, h, m, sec) && Literal(s, " GMT") && s.empty())) {
    return std::nullopt;
  }
  // 69 to 99 become 1969 to 1999, and 00 to 68 become 2000 to 2068.
  y += y < 69 ? 2000 : 1900;
  return Build(y, mon, d, h, m, sec);
}

std::optional<sys_seconds> ParseAsctime(std::string_view s) {
  bool day_ok = false;
  for (auto name : kDays) day_ok = day_ok || s.substr(0, 3) == name;
  if (!day_ok) return std::nullopt;
  s.remove_prefix(3);
  int d, mon, y, h, m, sec;
  if (!(Literal(s, " ") && Month(s, mon) && Literal(s, " "))) return std::nullopt;
  // A one-digit day is padded, as in "Jan  2", so a second space may remain.
  if (!s.empty() && s[0] == ' ') s.remove_prefix(1);
  if (!(Digits(s, 0, d) && Literal(s, " ") && Clock(s, h, m, sec) && Literal(s, " ") && Digits(s, 4, y) &&
        s.empty())) {
    return std::nullopt;
  }
  return Build(y, mon, d, h, m, sec);
}

}  // namespace

std::string FormatHTTPDate(sys_seconds t) {
  // floor rounds to the earlier day even before 1970: one second before the epoch is 31 Dec 1969
  // with 86399 seconds, shown as 23:59:59.
  sys_days day = floor<days>(t);
  year_month_day ymd(day);
  weekday wd(day);
  auto in_day = t - day;
  long secs = static_cast<long>(in_day.count());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02ld:%02ld:%02ld GMT", kDays[wd.c_encoding()].data(),
                static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1].data(),
                static_cast<int>(ymd.year()), secs / 3600, secs / 60 % 60, secs % 60);
  return buf;
}

// What follows the day name differs in each form, so at most one parser can accept a given text.
std::optional<sys_seconds> ParseHTTPDate(std::string_view s) {
  if (auto t = ParseFixdate(s)) return t;
  if (auto t = ParseRfc850(s)) return t;
  return ParseAsctime(s);
}

}  // namespace tavlib::net::http_server
