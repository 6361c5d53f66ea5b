#include "platform/local_time.h"

#include <time.h>

namespace platform {

bool LocalCalendar(std::time_t t, std::tm* out) { return localtime_s(out, &t) == 0; }

bool UtcCalendar(std::time_t t, std::tm* out) { return gmtime_s(out, &t) == 0; }

int32_t LocalOffsetAt(int64_t utc_seconds) {
  const auto t = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  if (!LocalCalendar(t, &local)) return 0;
  // No tm_gmtoff in the Windows C library: local wall clock read as UTC,
  // minus the instant.
  return static_cast<int32_t>(_mkgmtime(&local) - t);
}

}  // namespace platform
