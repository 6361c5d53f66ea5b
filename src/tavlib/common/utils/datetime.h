#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavlib/common/utils/status.h"

namespace tavlib::common::utils {

// A point in time together with the UTC offset it was read or written in, so
// that formatting it shows the wall-clock time of that offset.
struct Time {
  std::chrono::sys_time<std::chrono::nanoseconds> utc{};
  int32_t offset_seconds = 0;  // east of UTC

  bool operator==(const Time&) const = default;
};

// The local clock now, with the local offset.
Time Now();

// Stored form: "2021-06-01 09:30:15.1234567+08:00" (fraction up to nine digits,
// trailing zeros dropped, no point when zero).
std::string FormatStoredTime(const Time& t);
// Parses the stored form (also accepts a 'T' separator, "Z" and a missing fraction).
Result<Time> ParseStoredTime(std::string_view text);

// "datetime" -> yyyy-MM-dd HH:mm:ss, "date" -> yyyy-MM-dd, "time" -> HH:mm:ss,
// in the offset the time carries; no time or another mode -> "".
std::string DatetimeToString(const std::optional<Time>& t, std::string_view mode);

}  // namespace tavlib::common::utils
