#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tavlib::net::response {

// The environment variable that names the error-tracking endpoint. When it is
// unset or empty nothing is ever sent.
inline constexpr const char* kErrorTrackingEnv = "ERROR_TRACKING_URL";
// Reports waiting for the one sender thread; a report that finds the queue
// full is dropped and counted in the log.
inline constexpr size_t kMaxQueuedErrorReports = 256;

// Queues one JSON report {"message": ..., "tags": {...}} for the configured
// endpoint; never blocks the caller, never fails it. Text that is not valid
// UTF-8 is sent with U+FFFD in place of the bad bytes.
void ReportError(const std::string& message, const std::vector<std::pair<std::string, std::string>>& tags);

}  // namespace tavlib::net::response
