/*
 * Wraps the reentrant calls, which fill the caller's tm instead of a shared one.
 */
#include "platform/local_time.h"

#include <time.h>

namespace platform {

bool LocalCalendar(std::time_t t, std::tm* out) { return localtime_r(&t, out) != nullptr; }

bool UtcCalendar(std::time_t t, std::tm* out) { return gmtime_r(&t, out) != nullptr; }

int32_t LocalOffsetAt(int64_t utc_seconds) {
  std::tm local{};
  if (!LocalCalendar(static_cast<std::time_t>(utc_seconds), &local)) return 0;
  // Includes daylight saving: UTC+1 in summer time gives 7200.
  return static_cast<int32_t>(local.tm_gmtoff);
}

}  // namespace platform
