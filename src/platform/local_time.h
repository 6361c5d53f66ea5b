#pragma once

#include <cstdint>
#include <ctime>

// The C library's time-zone calls, in the thread-safe form each system has.
namespace platform {

// The calendar fields of `t` in the local time zone; false when the C library
// cannot tell.
bool LocalCalendar(std::time_t t, std::tm* out);
// The calendar fields of `t` in UTC; false when the C library cannot tell.
bool UtcCalendar(std::time_t t, std::tm* out);

// Offset of local time from UTC at `utc_seconds` (east of UTC), as the C
// library knows it; 0 when it cannot tell.
int32_t LocalOffsetAt(int64_t utc_seconds);

}  // namespace platform
