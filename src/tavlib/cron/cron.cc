/*
 * Turns a schedule text into one bitset per field and answers time questions by testing bits.
 * Parse splits the text and fills the sets, stopping at the first bad field; Matches tests a
 * single second, and Next searches forward day by day. Both share DayMatches for the calendar
 * part, so they agree on which days are due.
 */
#include "tavlib/cron/cron.h"

#include <cctype>
#include <charconv>
#include <string>
#include <vector>

namespace tavlib::cron {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

namespace {

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Trailing white space leaves i equal to start, so it adds no empty field to the count.
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

// Reads "*" or one number within [lo, hi]; *any tells which it was.
template <size_t N>
Status ParseField(std::string_view field, int lo, int hi, std::bitset<N>* bits, bool* any,
                  std::string_view name) {
  if (field == "*") {
    for (int v = lo; v <= hi; ++v) bits->set(static_cast<size_t>(v));
    *any = true;
    return Status::OK();
  }
  int value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The end check refuses text left after the number: "5-7" parses as 5 but stops at the hyphen.
  // Overflow shows up in ec, and "-1" fails the range test.
  if (ec != std::errc() || end != field.data() + field.size() || value < lo || value > hi) {
    return Status::Error("invalid " + std::string(name) + " field: " + std::string(field));
  }
  bits->set(static_cast<size_t>(value));
  *any = false;
  return Status::OK();
}

}  // namespace

Result<CronExpr> CronExpr::Parse(std::string_view text) {
  std::vector<std::string_view> fields = SplitFields(text);
  if (fields.size() != 6) {
    return Status::Error("expected 6 fields, found " + std::to_string(fields.size()) + ": " +
                         std::string(text));
  }
  CronExpr e;
  bool any = false;
  if (Status s = ParseField(fields[0], 0, 59, &e.seconds_, &any, "second"); !s.ok()) return s;
  if (Status s = ParseField(fields[1], 0, 59, &e.minutes_, &any, "minute"); !s.ok()) return s;
  if (Status s = ParseField(fields[2], 0, 23, &e.hours_, &any, "hour"); !s.ok()) return s;
  if (Status s = ParseField(fields[3], 1, 31, &e.days_of_month_, &e.any_day_of_month_, "day-of-month");
      !s.ok()) {
    return s;
  }
  if (Status s = ParseField(fields[4], 1, 12, &e.months_, &any, "month"); !s.ok()) return s;
  // Eight bits, because both "*" and "7" set bit 7, which has no place in days_of_week_; it is
  // folded into bit 0 below.
  std::bitset<8> dow;
  if (Status s = ParseField(fields[5], 0, 7, &dow, &e.any_day_of_week_, "day-of-week"); !s.ok()) {
    return s;
  }
  for (size_t d = 0; d < 7; ++d) e.days_of_week_[d] = dow[d];
  if (dow[7]) e.days_of_week_.set(0);
  return e;
}

bool CronExpr::DayMatches(std::chrono::year_month_day ymd) const {
  if (!months_[static_cast<unsigned>(ymd.month())]) return false;
  bool dom = days_of_month_[static_cast<unsigned>(ymd.day())];
  bool dow = days_of_week_[std::chrono::weekday(std::chrono::sys_days(ymd)).c_encoding()];
  // A "*" field has all its bits set, so the && below leaves the decision to the other field. With
  // day 13 and weekday 5 both given, any 13th and any Friday match.
  if (!any_day_of_month_ && !any_day_of_week_) return dom || dow;
  return dom && dow;
}

bool CronExpr::Matches(std::chrono::local_seconds t) const {
  using namespace std::chrono;
  // floor, unlike a truncating cast, keeps the time of day non-negative for moments before 1970.
  local_days day = floor<days>(t);
  hh_mm_ss<seconds> tod(t - day);
  return DayMatches(year_month_day(sys_days(day.time_since_epoch()))) &&
         hours_[static_cast<size_t>(tod.hours().count())] &&
         minutes_[static_cast<size_t>(tod.minutes().count())] &&
         seconds_[static_cast<size_t>(tod.seconds().count())];
}

std::optional<std::chrono::local_seconds> CronExpr::Next(std::chrono::local_seconds after) const {
  using namespace std::chrono;
  // Starting one second later makes the result strictly later than `after`, so feeding a result
  // back in moves on.
  local_seconds from = after + seconds(1);
  local_days day = floor<days>(from);
  seconds start = from - day;  // earliest time of day still allowed on `day`
  // Eight years are needed for 29 February, which can be that far apart around a century year such
  // as 2100. The step also runs on continue, so only the first day starts part-way through.
  for (int i = 0; i < 366 * 8 + 2; ++i, day += days(1), start = seconds(0)) {
    if (!DayMatches(year_month_day(sys_days(day.time_since_epoch())))) continue;
    hh_mm_ss<seconds> s(start);
    const int h0 = static_cast<int>(s.hours().count());
    const int m0 = static_cast<int>(s.minutes().count());
    const int s0 = static_cast<int>(s.seconds().count());
    for (int h = h0; h < 24; ++h) {
      if (!hours_[static_cast<size_t>(h)]) continue;
      for (int m = (h == h0 ? m0 : 0); m < 60; ++m) {
        if (!minutes_[static_cast<size_t>(m)]) continue;
        // The lower bounds hold only while still in the starting hour and minute. For "0 30 9 * *
        // *" after 09:30:00 the scan starts at 09:30:01, finds no second 0 left in that minute,
        // and returns 09:30:00 of the next day.
        for (int sec = (h == h0 && m == m0 ? s0 : 0); sec < 60; ++sec) {
          if (seconds_[static_cast<size_t>(sec)]) {
            return day + hours(h) + minutes(m) + seconds(sec);
          }
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace tavlib::cron
