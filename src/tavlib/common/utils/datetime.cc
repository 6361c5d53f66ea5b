/*
 * Converts between text and an instant held as UTC plus an offset. Formatting goes through ToWall,
 * which adds the offset and splits the result into calendar and clock fields. Parsing runs the
 * other way: Digits and Expect move a shared cursor through the text, then the offset is
 * subtracted to get UTC back. ParseStoredTime restores what FormatStoredTime wrote, to the
 * nanosecond, for four-digit years and whole-minute offsets under a day.
 */
#include "tavlib/common/utils/datetime.h"

#include <cstdio>

#include "platform/local_time.h"

namespace tavlib::common::utils {

namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The wall clock of `t` in its own offset, split into calendar and clock.
struct Wall {
  std::chrono::year_month_day ymd;
  int hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
};

Wall ToWall(const Time& t) {
  auto local = t.utc + seconds(t.offset_seconds);
  // Floor rather than truncation keeps times before 1970 on the right day: one second before the
  // epoch becomes 1969-12-31 with 23:59:59 left in `in_day`, so no clock field is negative.
  auto day = std::chrono::floor<days>(local);
  nanoseconds in_day = local - day;
  Wall w;
  w.ymd = std::chrono::year_month_day(day);
  int64_t secs = std::chrono::duration_cast<seconds>(in_day).count();
  w.nanos = (in_day - seconds(secs)).count();
  w.hour = static_cast<int>(secs / 3600);
  w.minute = static_cast<int>(secs / 60 % 60);
  w.second = static_cast<int>(secs % 60);
  return w;
}

std::string FormatDate(const Wall& w) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(w.ymd.year()),
                static_cast<unsigned>(w.ymd.month()), static_cast<unsigned>(w.ymd.day()));
  return buf;
}

std::string FormatClock(const Wall& w) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", w.hour, w.minute, w.second);
  return buf;
}

// Reads exactly `n` decimal digits at `pos`, advancing it.
bool Digits(std::string_view s, size_t& pos, size_t n, int& out) {
  // On failure neither `pos` nor `out` changes; the caller's || chains then stop, so a number that
  // was not read is not used.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

Time Now() {
  auto now = std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
  int64_t secs = std::chrono::floor<seconds>(now).time_since_epoch().count();
  // The offset is looked up for the same instant that is returned, so the two agree even around a
  // daylight saving change.
  return Time{now, platform::LocalOffsetAt(secs)};
}

std::string FormatStoredTime(const Time& t) {
  Wall w = ToWall(t);
  std::string out = FormatDate(w) + " " + FormatClock(w);
  if (w.nanos != 0) {
    char frac[16];
    // Padding to nine digits keeps the place value before trailing zeros go: 5000000 ns is written
    // "005000000" and ends as ".005".
    std::snprintf(frac, sizeof frac, "%09lld", static_cast<long long>(w.nanos));
    std::string digits(frac);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  // Offsets are written to the minute; whole-second offsets do not occur in
  // the zones the service runs in.
  int32_t off = t.offset_seconds;
  char sign = off < 0 ? '-' : '+';
  // The sign is written separately, since dividing a negative offset would put a minus into both
  // parts; -12600 gives "-03:30".
  if (off < 0) off = -off;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", sign, off / 3600, off / 60 % 60);
  return out + zone;
}

Result<Time> ParseStoredTime(std::string_view text) {
  const std::string bad = "invalid stored time: \"" + std::string(text) + "\"";
  size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!Digits(text, pos, 4, year) || !Expect(text, pos, '-') || !Digits(text, pos, 2, month) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, day)) {
    return Status::Error(bad);
  }
  if (pos >= text.size() || (text[pos] != ' ' && text[pos] != 'T')) return Status::Error(bad);
  ++pos;
  if (!Digits(text, pos, 2, hour) || !Expect(text, pos, ':') || !Digits(text, pos, 2, minute) ||
      !Expect(text, pos, ':') || !Digits(text, pos, 2, second)) {
    return Status::Error(bad);
  }
  int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t n = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // A tenth digit is refused, not rounded, because nanoseconds are the finest unit kept.
      if (n == 9) return Status::Error(bad);
      nanos = nanos * 10 + (text[pos] - '0');
      ++pos;
      ++n;
    }
    if (n == 0) return Status::Error(bad);
    // Scales a short fraction to nanoseconds: ".5" is read as 5 with n = 1, then multiplied by ten
    // eight times to 500000000.
    for (; n < 9; ++n) nanos *= 10;
  }
  int32_t offset = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!Digits(text, pos, 2, oh) || !Expect(text, pos, ':') || !Digits(text, pos, 2, om) || oh > 23 ||
        om > 59) {
      return Status::Error(bad);
    }
    offset = sign * (oh * 3600 + om * 60);
  } else {
    // The offset is mandatory; a time without one names no definite instant.
    return Status::Error(bad);
  }
  if (pos != text.size()) return Status::Error(bad);

  std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                  std::chrono::day(static_cast<unsigned>(day))};
  // Checked before the conversion below, which would silently carry 2021-02-30 over to 2 March.
  // Second 60 is refused too.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return Status::Error(bad);

  auto local = std::chrono::sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
               seconds(second) + nanoseconds(nanos);
  Time t;
  // East offsets are positive, so 09:30:15 at +08:00 becomes 01:30:15 UTC.
  t.utc = local - seconds(offset);
  t.offset_seconds = offset;
  return t;
}

std::string DatetimeToString(const std::optional<Time>& t, std::string_view mode) {
  if (!t) return "";
  Wall w = ToWall(*t);
  if (mode == "datetime") return FormatDate(w) + " " + FormatClock(w);
  if (mode == "date") return FormatDate(w);
  if (mode == "time") return FormatClock(w);
  return "";
}

}  // namespace tavlib::common::utils
