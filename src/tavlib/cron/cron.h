#pragma once

#include <bitset>
#include <chrono>
#include <optional>
#include <string_view>

#include "tavlib/common/utils/status.h"

namespace tavlib::cron {

// A six-field schedule expression: second minute hour day-of-month month
// day-of-week, separated by white space (leading and trailing blanks are
// ignored). Each field is "*" (every value) or one number. Day of week runs
// from 0 (Sunday) to 6; 7 is accepted as Sunday too. When both day fields
// are restricted, a day matching either of them is due, as in classic cron.
class CronExpr {
 public:
  static tavlib::common::utils::Result<CronExpr> Parse(std::string_view text);

  // The first wall-clock second strictly after `after` that matches; none
  // when no day of the next eight years matches (e.g. 30 February). Works on
  // local civil time; the caller converts to and from instants.
  std::optional<std::chrono::local_seconds> Next(std::chrono::local_seconds after) const;

  bool Matches(std::chrono::local_seconds t) const;

 private:
  CronExpr() = default;
  bool DayMatches(std::chrono::year_month_day ymd) const;

  std::bitset<60> seconds_;
  std::bitset<60> minutes_;
  std::bitset<24> hours_;
  std::bitset<32> days_of_month_;  // 1..31
  std::bitset<13> months_;         // 1..12
  std::bitset<7> days_of_week_;    // 0 = Sunday
  bool any_day_of_month_ = true;
  bool any_day_of_week_ = true;
};

}  // namespace tavlib::cron
