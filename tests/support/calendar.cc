/*
 * Cuts the clock to the UTC day and adds the offset before splitting it into year, month and day,
 * so 01-31 plus 1 gives 02-01.
 */
#include "support/calendar.h"

#include <chrono>
#include <cstdio>

namespace support {

std::string DateFromToday(int days) {
  using namespace std::chrono;
  year_month_day ymd{floor<std::chrono::days>(system_clock::now()) + std::chrono::days(days)};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace support
