/*
 * Supplies wall-clock time, an interruptible sleep, and conversion between instants and local
 * time. SystemClock shares one flag between the sleeping thread and whoever interrupts it; the
 * flag is never cleared, so an interrupted clock stays so. The zones hold no changing state.
 */
#include "tavlib/cron/cron_clock.h"

#include <ctime>

#include "platform/local_time.h"

namespace tavlib::cron {

using namespace std::chrono;

sys_seconds SystemClock::Now() { return floor<seconds>(system_clock::now()); }

bool SystemClock::WaitUntil(sys_seconds t) {
  std::unique_lock<std::mutex> lock(mu_);
  // Waking at least once a minute keeps a long sleep honest when the wall
  // clock is set or the computer resumes from standby.
  while (!interrupted_) {
    auto now = system_clock::now();
    // Tested after the interrupt flag, so an interrupted clock returns false even when `t` has
    // already passed.
    if (now >= t) return true;
    auto wake = std::min<system_clock::time_point>(t, now + minutes(1));
    cv_.wait_until(lock, wake, [this] { return interrupted_; });
  }
  return false;
}

void SystemClock::Interrupt() {
  {
    // Setting the flag under the lock keeps the change from slipping between the waiter's test and
    // its sleep, which would lose the wake-up.
    std::lock_guard<std::mutex> lock(mu_);
    interrupted_ = true;
  }
  cv_.notify_all();
}

local_seconds LocalZone::ToLocal(sys_seconds t) const {
  std::time_t tt = static_cast<std::time_t>(t.time_since_epoch().count());
  std::tm tm{};
  (void)platform::LocalCalendar(tt, &tm);
  // tm counts years from 1900 and months from 0, hence the two corrections.
  local_days day = local_days(year(tm.tm_year + 1900) / (tm.tm_mon + 1) / tm.tm_mday);
  return day + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
}

sys_seconds LocalZone::ToSys(local_seconds t) const {
  local_days day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss<seconds> tod(t - day);
  std::tm tm{};
  tm.tm_year = static_cast<int>(ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  tm.tm_hour = static_cast<int>(tod.hours().count());
  tm.tm_min = static_cast<int>(tod.minutes().count());
  tm.tm_sec = static_cast<int>(tod.seconds().count());
  // A negative value makes mktime work out for itself whether daylight saving applies at that
  // time.
  tm.tm_isdst = -1;
  return sys_seconds(seconds(static_cast<int64_t>(std::mktime(&tm))));
}

local_seconds FixedZone::ToLocal(sys_seconds t) const {
  // With an offset of 28800 seconds, instant 0 reads as 08:00 local time.
  return local_seconds(t.time_since_epoch() + offset_);
}

sys_seconds FixedZone::ToSys(local_seconds t) const {
  return sys_seconds(t.time_since_epoch() - offset_);
}

}  // namespace tavlib::cron
